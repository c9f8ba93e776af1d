'use strict';
// The sidebar list: filters, search, category choices and the drawn rows.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const NOW = '2025-06-15T12:00:00Z';

const EXPENSES = [
  item(6, { expense_date: '2025-06-10', vendor: 'Acme-Supplies', category: 'Rent ', amount: 100, payment_method: 'Card' }),
  item(5, { expense_date: '2025-06-02', vendor: 'acme ', category: 'Rent', amount: 50, payment_method: 'Cash' }),
  item(4, { expense_date: '2025-03-01', vendor: 'Shell', category: 'Fuel / Transport', amount: 20, payment_method: 'Bank transfer' }),
  item(3, { expense_date: '2024-12-31', vendor: 'Old', category: 'Meals', amount: 5 }),
  item(2, { expense_date: '', vendor: 'Undated', category: '  ', amount: 1 }),
  item(1, { expense_date: '2025-06-01', vendor: 'Secret', category: 'Other', amount: 2, notes: 'needle' }),
];

async function page() {
  return loadPage({ now: NOW, expenses: EXPENSES });
}

function setFilters(p, { search = '', period = 'all', cat = '' }) {
  p.$('#searchInput').value = search;
  p.$('#periodFilter').value = period;
  p.$('#catFilter').value = cat;
}

test('filtered: period, category and search, in list order', async () => {
  const p = await page();
  const cases = [
    [{ period: 'all' }, [6, 5, 4, 3, 2, 1]],
    [{ period: 'month' }, [6, 5, 1]],
    [{ period: 'year' }, [6, 5, 4, 1]],
    [{ period: 'bogus' }, [6, 5, 4, 3, 2, 1]],
    // A trailing-space category matches its trimmed choice.
    [{ cat: 'Rent' }, [6, 5]],
    // Search is case-insensitive, over vendor, category and payment method, and not trimmed.
    [{ search: 'ACME' }, [6, 5]],
    [{ search: 'acme ' }, [5]],
    [{ search: 'bank' }, [4]],
    [{ search: 'fuel /' }, [4]],
    [{ search: 'rent ' }, [6]],
    // Notes, amounts and dates are not searched.
    [{ search: 'needle' }, []],
    [{ search: '100' }, []],
    [{ search: '2025' }, []],
    [{ search: 'a', cat: 'Rent', period: 'month' }, [6, 5]],
  ];
  for (const [filters, ids] of cases) {
    setFilters(p, filters);
    assert.deepEqual(Array.from(p.window.filtered(), (e) => e.id), ids, JSON.stringify(filters));
  }
});

test('inPeriod: an undated expense is only in "all"', async () => {
  const p = await page();
  for (const e of [item(9, {}), { id: 9 }, item(9, { expense_date: null })]) {
    assert.deepEqual(['all', 'month', 'year'].map((per) => p.window.inPeriod(e, per)), [true, false, false]);
  }
});

test('inPeriod: the first seven (month) or four (year) characters of the stored text decide', async () => {
  const p = await page();
  // [stored date, in this month, in this year]; "now" is 2025-06-15.
  const cases = [
    ['2025-06-15', true, true],
    ['2025-06', true, true],
    ['2025-06x', true, true],
    ['2025-0', false, true],
    ['2025', false, true],
    ['2025x06-15', false, true],
    ['202', false, false],
    ['2025-07-01', false, true],
    ['2024-06-15', false, false],
    [' 2025-06-15', false, false],
  ];
  for (const [date, month, year] of cases) {
    const e = item(9, { expense_date: date });
    assert.deepEqual(['all', 'month', 'year'].map((per) => p.window.inPeriod(e, per)), [true, month, year], date);
  }
  // The list and the tiles read the same test.
  p.eval(`expenses = ${JSON.stringify(cases.map(([date], i) => item(i + 1, { expense_date: date, amount: 1 })))}`);
  setFilters(p, { period: 'month' });
  assert.deepEqual(Array.from(p.window.filtered(), (e) => e.expense_date), ['2025-06-15', '2025-06', '2025-06x']);
  setFilters(p, { period: 'year' });
  assert.equal(p.window.filtered().length, 7);
  const figures = p.eval("calendarTotals(new Date())");
  assert.deepEqual([figures.month, figures.year, figures.all], [3, 7, 10]);
});

test('refreshCats: trimmed, distinct, locale-sorted; a lost choice leaves the control blank', async () => {
  const p = await page();
  const options = () => p.$$('#catFilter option').map((o) => [o.value, o.textContent]);
  assert.deepEqual(options(), [['', 'All categories'], ['Fuel / Transport', 'Fuel / Transport'],
    ['Meals', 'Meals'], ['Other', 'Other'], ['Rent', 'Rent']]);

  p.$('#catFilter').value = 'Meals';
  p.eval(`expenses = expenses.filter((e) => e.category !== 'Meals')`);
  p.window.refreshCats();
  assert.equal(p.$('#catFilter').value, '');
  assert.equal(p.$('#catFilter').selectedIndex, -1);
  p.$('#periodFilter').value = 'all';
  p.window.render();
  assert.equal(p.$$('.item').length, 5, 'every category passes again');

  p.$('#catFilter').value = 'Rent';
  p.window.refreshCats();
  assert.equal(p.$('#catFilter').value, 'Rent', 'a choice still in use stays');
});

test('refreshCats escapes categories in the options', async () => {
  const p = await loadPage({ expenses: [item(1, { category: '"><b>x</b>' })] });
  const opt = p.$$('#catFilter option')[1];
  assert.equal(opt.value, '"><b>x</b>');
  assert.equal(opt.textContent, '"><b>x</b>');
});

test('render: each row has the item markup, escaping, highlight and click', async () => {
  const opened = [];
  const p = await loadPage({
    now: NOW,
    expenses: [
      item(12, { expense_date: '2025-06-03', vendor: '<img src=x onerror=alert(1)>', category: 'A & "B"', amount: 1234.5 }),
      item(11, { expense_date: '2025-06-02', vendor: '', category: '', amount: 3 }),
    ],
    handlers: { get_expense: (a) => { opened.push(a.id); return { id: a.id, amount: 3 }; } },
  });
  const rows = p.$$('#itemList .item');
  assert.equal(rows.length, 2);
  assert.equal(rows[0].outerHTML,
    '<div class="item" id="itemRow12" role="option" aria-selected="false" aria-posinset="1" aria-setsize="2" ' +
    'onclick="loadItem(12)"><div class="item__main">' +
    '<div class="item__vendor">&lt;img src=x onerror=alert(1)&gt;</div>' +
    '<div class="item__sub">2025-06-03 · <span class="cat-pill">A &amp; "B"</span></div></div>' +
    '<div class="item__amt">$1,234.50</div></div>');
  assert.equal(p.$('.item__vendor').textContent, '<img src=x onerror=alert(1)>');
  assert.equal(rows[1].querySelector('.item__vendor').textContent, '(no vendor)');
  assert.equal(rows[1].querySelector('.item__sub').innerHTML, '2025-06-02 ');

  rows[1].click();
  await p.settle();
  assert.deepEqual(opened, [11]);
  assert.deepEqual(p.$$('.item').map((r) => r.className), ['item', 'item active']);
  p.window.showSummary();
  assert.deepEqual(p.$$('.item').map((r) => r.className), ['item', 'item']);
});

test('render: nothing passing shows the note; "No expenses yet." only stands before the first draw', async () => {
  const p = await loadPage();
  assert.equal(p.$('#itemList').innerHTML, '<div class="empty-list" role="option" aria-disabled="true">No expenses match.</div>');
  const html = require('node:fs').readFileSync(require('node:path').join(__dirname, '../../src/index.html'), 'utf8');
  assert.match(html, /id="itemList"[^>]*><div class="empty-list"[^>]*>No expenses yet\.<\/div>/);
});

test('a long list draws only a window of rows inside a canvas as tall as every row', async () => {
  const many = Array.from({ length: 5000 }, (_, i) => item(5000 - i, { expense_date: '2025-06-01', vendor: `V${5000 - i}`, amount: 1 }));
  const p = await loadPage({ now: NOW, expenses: many });
  const ROW_H = p.eval('ROW_H');
  const canvas = p.$('.item-list__canvas');
  assert.equal(canvas.style.height, `${5000 * ROW_H}px`);
  const drawn = p.$$('.item');
  assert.ok(drawn.length > 5 && drawn.length < 60, `drew ${drawn.length}`);
  assert.equal(drawn[0].querySelector('.item__vendor').textContent, 'V5000');

  // Scrolling redraws the window at its place.
  const list = p.$('#itemList');
  list.scrollTop = 3000 * ROW_H;
  list.dispatchEvent(new p.window.Event('scroll'));
  const rows = p.$('.item-list__rows');
  const first = Math.round(parseFloat(rows.style.top) / ROW_H);
  assert.equal(rows.firstElementChild.querySelector('.item__vendor').textContent, `V${5000 - first}`);
  assert.ok(first <= 3000 && 3000 - first <= 20);
});

test('listWindow: every row is reachable, in order, at any length', async () => {
  const p = await page();
  const ROW_H = p.eval('ROW_H');
  const viewH = 600;
  for (const count of [1, 9, 10, 1000, 100000, 1000000]) {
    const { height } = p.window.listWindow(count, 0, viewH);
    const maxScroll = Math.max(0, height - viewH);
    const top = p.window.listWindow(count, 0, viewH);
    assert.equal(top.first, 0, `${count}: first row at the top`);
    const end = p.window.listWindow(count, maxScroll, viewH);
    assert.equal(end.last, count, `${count}: last row drawn at the bottom`);
    // The last row ends exactly at the bottom of the view.
    if (count * ROW_H > viewH) {
      assert.equal(end.top + (count - end.first) * ROW_H, maxScroll + viewH, `${count}: last row flush with the bottom`);
    }
    // Midway, the drawn rows cover the whole view.
    const mid = p.window.listWindow(count, maxScroll / 2, viewH);
    assert.ok(mid.top <= maxScroll / 2 + 1, `${count}: covers the top of the view`);
    assert.ok(mid.top + (mid.last - mid.first) * ROW_H >= Math.min(maxScroll / 2 + viewH, count * ROW_H) - 1,
      `${count}: covers the bottom of the view`);
    assert.ok(height <= p.eval('MAX_CANVAS'));
  }
  // A stale position past the end (the list just got shorter) still draws the last rows.
  assert.deepEqual(JSON.parse(JSON.stringify(p.window.listWindow(3, 50000, viewH))), { first: 0, last: 3, top: 0, height: 3 * ROW_H });
});
