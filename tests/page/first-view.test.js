'use strict';
// The start's first view: drawn from the host's first_view answer (this month's first rows, its
// count and the summary's totals) before the whole list is read; then the whole list, read once
// the first frame is painted, swapped in without a change on screen; and what a person does
// while it is on its way (a save, a search, an open form) is neither lost nor shown twice.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const NOW = '2025-06-15T12:00:00Z';
// The whole list, newest first: three of June, one of May, one of 2024.
const LIST = [
  item(5, { expense_date: '2025-06-10', vendor: 'Rent Co', category: 'Rent', amount: 300 }),
  item(4, { expense_date: '2025-06-04', vendor: 'Cafe', category: ' Meals ', amount: 12.5 }),
  item(3, { expense_date: '2025-06-01', vendor: 'Shop', category: '', amount: 7.5 }),
  item(2, { expense_date: '2025-05-20', vendor: 'Garage', category: 'Fuel', amount: 40 }),
  item(1, { expense_date: '2024-12-31', vendor: 'Old', category: 'Fuel', amount: 1000 }),
];
// What the host answers for that list, asked for the first two rows of June.
const FIRST = {
  count: 3, rows: LIST.slice(0, 2), all: 1360, year: 360, months: [0, 0, 0, 0, 40, 320],
  categories: [['Rent', 300], ['Meals', 12.5], ['Uncategorized', 7.5]],
};

// A page whose list_expenses answers wait to be given, oldest call first: `answer(i, list)`.
async function startingPage(handlers = {}, options = {}) {
  const pending = [];
  const p = await loadPage({
    ...options,
    now: NOW,
    handlers: Object.assign({
      first_view: () => FIRST,
      list_expenses: () => new Promise((resolve) => pending.push(resolve)),
    }, handlers),
  });
  p.answer = async (i, list) => { pending[i](list); await p.settle(); };
  p.pending = pending;
  return p;
}

const rowIds = (p) => p.$$('#itemList .item').map((row) => row.id);
const tiles = (p) => p.$$('.stat__n').map((n) => n.textContent);

test('the first view comes from first_view alone; the whole list is read after the first frame and changes nothing seen', async () => {
  const p = await startingPage();
  const sent = JSON.parse(JSON.stringify(p.calls.map(([name, args]) => (args ? [name, args] : [name]))));
  assert.deepEqual(sent.slice(0, 3), [['get_business'], ['first_view', { month: '2025-06', rows: 23 }], ['receipt_marks']],
    'this month by the clock, and the rows a 768-pixel window draws at the top');
  assert.deepEqual(p.commandsSent().slice(3).sort(),
    ['backup_status', 'expense_detail_marks', 'get_tax_settings', 'list_drafts', 'list_expenses'],
    'all after the first frame');
  assert.equal(p.document.documentElement.classList.contains('starting'), false);

  const list = p.$('#itemList');
  assert.deepEqual(rowIds(p), ['itemRow5', 'itemRow4']);
  assert.equal(p.$('.item-list__canvas').style.height, `${3 * 61}px`, 'as tall as the month, so the scrollbar stands');
  assert.equal(p.$('#itemRow4').getAttribute('aria-setsize'), '3');
  assert.equal(list.getAttribute('aria-busy'), 'true');
  assert.deepEqual(tiles(p), ['$320.00', '$360.00', '$1,360.00'], 'the tiles from the host\'s totals');
  const firstRows = p.$$('#itemList .item').map((row) => row.outerHTML);
  const firstMain = p.$('#mainArea').innerHTML;

  await p.answer(0, LIST);
  assert.equal(list.hasAttribute('aria-busy'), false);
  assert.equal(p.$('.item-list__canvas').style.height, `${3 * 61}px`);
  assert.deepEqual(p.$$('#itemList .item').map((row) => row.outerHTML), [...firstRows, p.$('#itemRow3').outerHTML],
    'the rows drawn stay as they were; the one the first view did not hold joins below');
  assert.equal(p.$('#mainArea').innerHTML, firstMain, 'the summary the whole list draws is the first view\'s');
  assert.deepEqual(p.$$('#catFilter option').map((o) => o.value), ['', 'Fuel', 'Meals', 'Rent']);
  assert.deepEqual(p.errors, []);
});

test('a save while the whole list is on its way: shown once, whichever answer comes first', async () => {
  const saved = item(6, { expense_date: '2025-06-12', vendor: 'New', amount: 9 });
  for (const order of [[0, 1], [1, 0]]) {
    const p = await startingPage({ save_expense: () => 6 });
    p.window.newExpense();
    p.$('#fAmount').value = '9';
    p.$('#fVendor').value = 'New';
    const saving = p.window.saveExpense();
    await p.settle();
    assert.equal(p.pending.length, 2, 'the start\'s read and the save\'s');
    const answers = [LIST, [saved, ...LIST]];
    for (const i of order) await p.answer(i, answers[i]);
    await saving;
    assert.deepEqual(rowIds(p), ['itemRow6', 'itemRow5', 'itemRow4', 'itemRow3'], `answers in the order ${order}`);
    assert.equal(p.$('.item-list__canvas').style.height, `${4 * 61}px`);
    assert.equal(p.toast(), 'Expense saved');
  }
});

test('a search typed before the whole list is in applies when it arrives', async () => {
  const p = await startingPage();
  p.$('#periodFilter').value = 'all';
  p.$('#searchInput').value = 'gar';
  p.window.render();
  assert.deepEqual(rowIds(p), ['itemRow5', 'itemRow4'], 'the first view\'s rows until the list can be searched');
  await p.answer(0, LIST);
  assert.deepEqual(rowIds(p), ['itemRow2']);
});

test('a narrow window\'s sidebar opened while the whole list is on its way stays open when it arrives', async () => {
  const p = await startingPage({}, { width: 600 });
  p.$('.mobile-menu-btn').click();
  await p.answer(0, LIST);
  assert.equal(p.$('#sidebar').classList.contains('open'), true);
  assert.deepEqual(rowIds(p), ['itemRow5', 'itemRow4', 'itemRow3']);
});

test('an expense opened while the whole list is on its way stays open when it arrives', async () => {
  const p = await startingPage({ get_expense: () => Object.assign({ notes: 'n' }, LIST[1]) });
  p.$('#itemRow4').click();
  await p.settle();
  assert.equal(p.eval('views.current'), 'form');
  await p.answer(0, LIST);
  assert.equal(p.eval('views.current'), 'form');
  assert.equal(p.$('#fVendor').value, 'Cafe');
  assert.equal(p.$('#itemRow4').classList.contains('active'), true);
});

test('the keys move only over the rows that are in, and a failed whole read leaves an empty list', async () => {
  const p = await startingPage();
  const list = p.$('#itemList');
  list.dispatchEvent(new p.window.KeyboardEvent('keydown', { key: 'End', bubbles: true }));
  assert.equal(list.getAttribute('aria-activedescendant'), 'itemRow4');
  p.pending[0](Promise.reject('database is locked'));
  await p.settle();
  assert.equal(p.text('#itemList'), 'No expenses match.');
  assert.deepEqual(p.errors.map((args) => args.join(' ')), ['database is locked']);
});
