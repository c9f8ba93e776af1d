'use strict';
// The page from the keyboard alone: the expense list as a list box, the business dialog holding
// the focus, and the focus leaving a sidebar that slides away.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const NOW = '2025-06-15T12:00:00Z';

// Sends one key to the focused element (or `target`); tells whether the page took it.
function key(p, k, mods = {}, target = null) {
  const event = new p.window.KeyboardEvent('keydown', Object.assign({ key: k, bubbles: true, cancelable: true }, mods));
  (target || p.document.activeElement).dispatchEvent(event);
  return event.defaultPrevented;
}

function focused(p) {
  const a = p.document.activeElement;
  return a === p.document.body ? '' : a.id || a.textContent.trim();
}

// The list box's state: the row it points at, every row marked selected, the open one.
function listState(p) {
  const list = p.$('#itemList');
  return {
    active: list.getAttribute('aria-activedescendant'),
    selected: p.$$('#itemList [aria-selected="true"]').map((r) => r.id),
    open: p.$$('#itemList .item.active').map((r) => r.id),
  };
}

function listPage(count, handlers = {}, options = {}) {
  const expenses = Array.from({ length: count }, (_, i) =>
    item(count - i, { expense_date: '2025-06-01', vendor: `V${count - i}`, amount: 1 }));
  return loadPage(Object.assign({ now: NOW, expenses,
    handlers: Object.assign({ get_expense: (a) => ({ id: a.id, amount: 1, vendor: `V${a.id}` }) }, handlers) }, options));
}

test('the list is one keyboard stop: a list box named, with options that say where they stand', async () => {
  const p = await listPage(3);
  const list = p.$('#itemList');
  assert.deepEqual([list.getAttribute('role'), list.getAttribute('aria-label'), list.tabIndex], ['listbox', 'Expense list', 0]);
  assert.deepEqual(p.$$('.item').map((r) => [r.id, r.getAttribute('role'), r.getAttribute('aria-posinset'),
    r.getAttribute('aria-setsize')]), [['itemRow3', 'option', '1', '3'], ['itemRow2', 'option', '2', '3'],
    ['itemRow1', 'option', '3', '3']]);
  assert.equal(p.$('#mainArea').tabIndex, 0, 'the main area is a stop too, even when its view has no control');
});

test('list keys: focus selects the first row; arrows, Home, End and the page keys move and stop at the ends', async () => {
  const p = await listPage(5);
  assert.deepEqual(listState(p), { active: null, selected: [], open: [] });
  p.$('#itemList').focus();
  assert.deepEqual(listState(p), { active: 'itemRow5', selected: ['itemRow5'], open: [] });
  // [key, modifiers, the row selected after it, whether the page took the key]
  const steps = [
    ['ArrowDown', {}, 4, true],
    ['ArrowDown', {}, 3, true],
    ['ArrowUp', {}, 4, true],
    ['End', {}, 1, true],
    ['ArrowDown', {}, 1, true],   // stops at the last row
    ['PageUp', {}, 5, true],      // a page is more than five rows
    ['ArrowUp', {}, 5, true],     // stops at the first
    ['PageDown', {}, 1, true],
    ['Home', {}, 5, true],
    ['ArrowDown', { altKey: true }, 5, false],
    ['ArrowDown', { ctrlKey: true }, 5, false],
    ['x', {}, 5, false],
  ];
  for (const [k, mods, id, taken] of steps) {
    assert.equal(key(p, k, mods), taken, `${k} ${JSON.stringify(mods)} taken`);
    assert.deepEqual(listState(p), { active: `itemRow${id}`, selected: [`itemRow${id}`], open: [] }, `after ${k}`);
  }
  assert.ok(!p.commandsSent().includes('get_expense'), 'moving opens nothing');
});

test('list keys: Enter opens the selected expense and the keyboard stays in the list', async () => {
  const p = await listPage(3);
  p.$('#itemList').focus();
  key(p, 'ArrowDown');
  assert.equal(key(p, 'Enter'), true);
  await p.settle();
  assert.equal(JSON.stringify(p.calls.filter((c) => c[0] === 'get_expense')), JSON.stringify([['get_expense', { id: 2 }]]));
  assert.equal(p.text('.form-card h2'), 'Edit expense');
  assert.equal(p.$('#fVendor').value, 'V2');
  assert.deepEqual(listState(p), { active: 'itemRow2', selected: ['itemRow2'], open: ['itemRow2'] });
  assert.equal(focused(p), 'itemList');

  // Moving on from the open expense leaves it open; the summary leaves the selection where it is.
  key(p, 'ArrowDown');
  assert.deepEqual(listState(p), { active: 'itemRow1', selected: ['itemRow1'], open: ['itemRow2'] });
  p.window.showSummary();
  assert.deepEqual(listState(p), { active: 'itemRow1', selected: ['itemRow1'], open: [] });
});

test('list keys: an expense that cannot be read says "Could not open expense" and the selection stays', async () => {
  const p = await listPage(2, { get_expense: () => { throw 'no such expense'; } });
  p.$('#itemList').focus();
  key(p, 'Enter');
  await p.settle();
  assert.equal(p.toast(), 'Could not open expense');
  assert.deepEqual(listState(p), { active: 'itemRow2', selected: ['itemRow2'], open: [] });
  assert.equal(p.text('#mainArea h2'), 'Expense summary');
});

test('the selection follows the expense opened by a click, and a click selects no other row first', async () => {
  const p = await listPage(4);
  const row = p.$('#itemRow2');
  // A press on a row focuses the list before the click lands: it must not select (and draw) the first row.
  row.dispatchEvent(new p.window.MouseEvent('mousedown', { bubbles: true }));
  p.$('#itemList').focus();
  assert.deepEqual(listState(p), { active: null, selected: [], open: [] });
  row.click();
  await p.settle();
  assert.deepEqual(listState(p), { active: 'itemRow2', selected: ['itemRow2'], open: ['itemRow2'] });
  key(p, 'ArrowUp');
  assert.deepEqual(listState(p), { active: 'itemRow3', selected: ['itemRow3'], open: ['itemRow2'] });

  // Tabbing back into the list after leaving it selects the open expense when nothing else is.
  p.$('#searchInput').focus();
  p.eval('selectedId = null');
  p.$('#itemList').focus();
  assert.deepEqual(listState(p), { active: 'itemRow2', selected: ['itemRow2'], open: ['itemRow2'] });
});

test('a selection the filters hide points nowhere; the next key starts again at the top', async () => {
  const p = await listPage(4);
  p.$('#itemList').focus();
  key(p, 'End');
  p.$('#searchInput').focus();
  p.$('#searchInput').value = 'v3';
  p.window.render();
  assert.deepEqual(listState(p), { active: null, selected: [], open: [] });
  p.$('#itemList').focus();
  assert.deepEqual(listState(p), { active: 'itemRow3', selected: ['itemRow3'], open: [] });
  p.$('#searchInput').value = 'nothing';
  p.window.render();
  assert.equal(p.$('#itemList').getAttribute('aria-activedescendant'), null);
  assert.equal(key(p, 'ArrowDown', {}, p.$('#itemList')), false, 'no rows: the key is not taken');
  assert.equal(key(p, 'Enter', {}, p.$('#itemList')), false);
});

test('a selected row far down the list is scrolled into the window before the list points at it', async () => {
  const COUNT = 100000;
  const p = await listPage(COUNT);
  const ROW_H = p.eval('ROW_H');
  const viewH = p.window.innerHeight; // the view's height where the engine lays nothing out
  const list = p.$('#itemList');
  list.focus();

  // The next row still in view: nothing scrolls.
  key(p, 'ArrowDown');
  assert.equal(list.scrollTop, 0);

  const cases = [
    // [key, index of the row selected, the scroll position that shows it with the least move]
    ['End', COUNT - 1, COUNT * ROW_H - viewH],
    ['PageUp', COUNT - 1 - (Math.floor(viewH / ROW_H) - 1), COUNT * ROW_H - viewH],
    ['Home', 0, 0],
    ['PageDown', Math.floor(viewH / ROW_H) - 1, 0],
    ['PageDown', 2 * (Math.floor(viewH / ROW_H) - 1), (2 * (Math.floor(viewH / ROW_H) - 1) + 1) * ROW_H - viewH],
  ];
  for (const [k, index, scrollTop] of cases) {
    key(p, k);
    const id = `itemRow${COUNT - index}`;
    assert.equal(list.scrollTop, scrollTop, `${k}: scrolled`);
    assert.ok(p.$(`#${id}`), `${k}: the row is drawn`);
    assert.deepEqual(listState(p), { active: id, selected: [id], open: [] }, `after ${k}`);
    assert.ok(p.$$('.item').length < 60, `${k}: only a window of rows is drawn`);
  }

  // Scrolled away by other means (the wheel), the list points at nothing until a key brings the
  // selection back into view and moves on from it.
  const at = COUNT - 1 - 2 * (Math.floor(viewH / ROW_H) - 1);
  list.scrollTop = 50000 * ROW_H;
  list.dispatchEvent(new p.window.Event('scroll'));
  assert.deepEqual(listState(p), { active: null, selected: [], open: [] });
  key(p, 'ArrowDown');
  assert.deepEqual(listState(p), { active: `itemRow${at}`, selected: [`itemRow${at}`], open: [] });
  assert.ok(list.scrollTop < 50000 * ROW_H);
});

test('scrollTopFor: the least move that shows a row wholly, at any length', async () => {
  const p = await listPage(1);
  const ROW_H = p.eval('ROW_H');
  const viewH = 600;
  for (const count of [1, 50, 100000, 1000000]) {
    for (const index of new Set([0, 1, Math.floor(count / 2), count - 1].filter((i) => i < count))) {
      for (const from of [0, 12345, 1e9]) {
        const top = p.window.scrollTopFor(count, index, from, viewH);
        const w = p.window.listWindow(count, top, viewH);
        assert.ok(index >= w.first && index < w.last, `${count}/${index}/${from}: drawn`);
        // Where the row stands in the view: wholly inside it (a pixel of rounding aside).
        const rowTop = w.top + (index - w.first) * ROW_H - top;
        assert.ok(rowTop >= -1 && rowTop + ROW_H <= Math.max(viewH, count * ROW_H) + 1,
          `${count}/${index}/${from}: in view (${rowTop})`);
      }
    }
  }
});

test('business dialog: takes the focus, keeps Tab and Shift+Tab inside, Escape closes and gives it back', async () => {
  const p = await loadPage({ now: NOW, handlers: { save_business: () => null } });
  const business = p.$$('.topbar-actions .btn')[2];
  business.focus();
  business.click();
  assert.equal(focused(p), 'bizName');
  // [key, shift, focus after]; WebKitGTK sends Shift+Tab as an "Unidentified" key whose code is Tab.
  const steps = [
    ['Tab', false, 'bizEmail'],
    ['Tab', false, 'bizCurrency'],
    ['Tab', false, 'Cancel'],
    ['Tab', false, 'Save'],
    ['Tab', false, 'bizName'],
    ['Tab', true, 'Save'],
    ['Tab', true, 'Cancel'],
    ['Unidentified', true, 'bizCurrency'],
  ];
  for (const [k, shiftKey, want] of steps) {
    assert.equal(key(p, k, { shiftKey, code: 'Tab' }), true);
    assert.equal(focused(p), want, `${shiftKey ? 'Shift+' : ''}${k}`);
  }
  // Focus that fell out of the dialog (a click on the backdrop) comes back in at either end.
  p.document.activeElement.blur();
  key(p, 'Tab', { shiftKey: true }, p.document.body);
  assert.equal(focused(p), 'Save');
  p.document.activeElement.blur();
  key(p, 'Tab', {}, p.document.body);
  assert.equal(focused(p), 'bizName');

  p.$('#bizName').value = 'Typed';
  assert.equal(key(p, 'Escape'), true);
  assert.ok(!p.$('#bizModal').classList.contains('open'));
  assert.equal(p.document.activeElement, business);
  assert.equal(p.$('#bizName').value, 'Typed', 'Escape is Cancel: the typing stays, unsaved');
  assert.ok(!p.commandsSent().includes('save_business'));
  // Released: Tab and Escape are the page's own again.
  assert.equal(key(p, 'Tab'), false);
  assert.equal(key(p, 'Escape'), false);
  assert.equal(p.document.activeElement, business);
});

test('business dialog: Save and Cancel give the focus back too, and a failed save keeps it inside', async () => {
  let fail = true;
  const p = await loadPage({ now: NOW, handlers: { save_business: () => { if (fail) throw 'disk full'; return null; } } });
  const opener = p.$('#searchInput');
  opener.focus();
  p.window.openBizModal();
  p.$('.modal-actions .btn-primary').focus();
  await p.window.saveBiz();
  assert.equal(p.toast(), 'Save failed');
  assert.equal(focused(p), 'Save');
  assert.equal(key(p, 'Tab'), true, 'still trapped');
  assert.equal(focused(p), 'bizName');
  fail = false;
  await p.window.saveBiz();
  assert.equal(p.toast(), 'Saved');
  assert.equal(p.document.activeElement, opener);

  p.window.openBizModal();
  p.window.openBizModal(); // a second open does not trap twice nor forget where the focus came from
  p.$('.modal-actions .btn-secondary').click();
  assert.equal(p.document.activeElement, opener);
  assert.equal(key(p, 'Tab'), false);

  // An opener gone meanwhile (a view redrawn under the dialog) leaves the focus where it is.
  p.window.newExpense();
  p.$('#fAmount').focus();
  p.window.openBizModal();
  p.window.showSummary();
  key(p, 'Escape');
  assert.ok(!p.$('#bizModal').classList.contains('open'));
  assert.deepEqual(p.errors, []);
});

test('the More menu closes on WebKitGTK\'s Shift+Tab as on Tab', async () => {
  const p = await loadPage();
  for (const k of ['Tab', 'Unidentified']) {
    p.eval('moreMenu.toggle()');
    assert.equal(p.$('#moreList').hidden, false);
    key(p, k, { shiftKey: k !== 'Tab', code: 'Tab' });
    assert.equal(p.$('#moreList').hidden, true, k);
  }
});

test('narrow windows: a sidebar sliding away sends the keyboard on to the main area', async () => {
  const p = await listPage(2, {}, { width: 700 });
  p.window.toggleSidebar();
  p.$('#itemList').focus();
  key(p, 'Enter');
  await p.settle();
  assert.ok(!p.$('#sidebar').classList.contains('open'));
  assert.equal(focused(p), 'mainArea');
  assert.equal(p.text('.form-card h2'), 'Edit expense');
});

test('the sidebar\'s link opens from the keyboard as from a click', async () => {
  const p = await loadPage({ handlers: { open_url: () => null } });
  const link = p.$('.sidebar-foot a');
  assert.equal(link.tabIndex, 0);
  link.focus();
  key(p, 'Enter');
  await p.settle();
  assert.equal(JSON.stringify(p.calls.filter((c) => c[0] === 'open_url')),
    JSON.stringify([['open_url', { url: 'https://parvella.com/bundle/' }]]));
});
