'use strict';
// The summary: tiles, the category chart over the filtered list and the six-month chart.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

function bars(p, card) {
  return p.$$('.form-card')[card].querySelectorAll('.barline').length === 0 ? [] :
    Array.from(p.$$('.form-card')[card].querySelectorAll('.barline'), (b) => [
      b.querySelector('.barline__label').textContent,
      b.querySelector('.barline__fill').style.width,
      b.querySelector('.barline__val').textContent,
    ]);
}
const tiles = (p) => p.$$('.stat').map((s) => [s.querySelector('.stat__n').textContent, s.querySelector('.stat__l').textContent]);

test('no expenses: zero tiles and heading, the no-data note, six empty months', async () => {
  const p = await loadPage({ now: '2025-06-15T12:00:00Z' });
  assert.equal(p.text('#mainArea h2'), 'Expense summary');
  assert.deepEqual(tiles(p), [['$0.00', 'This month'], ['$0.00', 'This year'], ['$0.00', 'All time']]);
  assert.equal(p.text('.form-card h2'), 'By category · This month — $0.00');
  const note = p.$('.form-card > div');
  assert.equal(note.textContent, 'No expenses in this period.');
  assert.equal(note.getAttribute('style'), 'color:#9ca3af;font-size:13px');
  assert.deepEqual(bars(p, 1), ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun'].map((m) => [m, '0%', '$0.00']));
});

test('category chart: order by total, first-met order for ties, Uncategorized, 3 % minimum', async () => {
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [
      item(9, { expense_date: '2025-06-09', category: 'Wages', amount: 1000 }),
      item(8, { expense_date: '2025-06-08', category: 'B', amount: 30 }),
      item(7, { expense_date: '2025-06-07', category: '  ', amount: 10 }),
      item(6, { expense_date: '2025-06-06', category: 'A', amount: 30 }),
      item(5, { expense_date: '2025-06-05', category: '', amount: 20 }),
      item(4, { expense_date: '2025-06-04', category: 'Tiny <x>', amount: 10 }),
      item(3, { expense_date: '2025-06-03', category: 'Wages ', amount: 1000 }),
      item(2, { expense_date: '2025-06-02', category: 'Half', amount: 1005 }),
    ],
  });
  p.$('#periodFilter').value = 'all';
  p.window.showSummary();
  assert.deepEqual(bars(p, 0), [
    ['Wages', '100%', '$2,000.00'],
    ['Half', '50%', '$1,005.00'], // 50.25 rounds to 50
    ['B', '3%', '$30.00'], // three equal totals, in the order first met
    ['Uncategorized', '3%', '$30.00'], // blank (id 7) and empty (id 5) categories together
    ['A', '3%', '$30.00'],
    ['Tiny <x>', '3%', '$10.00'],
  ]);
  assert.equal(p.$$('.barline__label')[5].innerHTML, 'Tiny &lt;x&gt;');
  assert.equal(p.text('.form-card h2'), 'By category · All time — $3,105.00');
});

test('halves round up in bar widths', async () => {
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [item(2, { expense_date: '2025-06-02', category: 'A', amount: 200 }), item(1, { expense_date: '2025-06-01', category: 'B', amount: 1 })],
  });
  // 1/200 = 0.5 % → 1 %, then raised to the 3 % minimum; 25 % of 200 stays exact.
  assert.deepEqual(bars(p, 0).map((b) => b[1]), ['100%', '3%']);
  p.eval(`expenses = [{ id: 2, expense_date: '2025-06-02', category: 'A', amount: 200 },
                      { id: 1, expense_date: '2025-06-01', category: 'B', amount: 109 }]`);
  p.window.showSummary();
  assert.deepEqual(bars(p, 0).map((b) => b[1]), ['100%', '55%'], '54.5 rounds up');
});

test('month scale is at least 1, and the six months roll over the year', async () => {
  const p = await loadPage({
    now: '2025-02-10T12:00:00Z',
    expenses: [
      item(3, { expense_date: '2025-02-01', amount: 0.5 }),
      item(2, { expense_date: '2024-09-30', amount: 0.25 }),
      item(1, { expense_date: '2024-08-31', amount: 99 }),
    ],
  });
  assert.deepEqual(bars(p, 1), [
    ['Sep', '25%', '$0.25'], ['Oct', '0%', '$0.00'], ['Nov', '0%', '$0.00'],
    ['Dec', '0%', '$0.00'], ['Jan', '0%', '$0.00'], ['Feb', '50%', '$0.50'],
  ]);
});

test('tiles and months cover every expense; the category card follows the filters as drawn', async () => {
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [
      item(4, { expense_date: '2025-06-05', vendor: 'Shell', category: 'Fuel', amount: 40 }),
      item(3, { expense_date: '2025-06-01', vendor: 'Landlord', category: 'Rent', amount: 500 }),
      item(2, { expense_date: '2025-01-20', vendor: 'Shell', category: 'Fuel', amount: 35 }),
      item(1, { expense_date: '2024-12-20', vendor: 'Shell', category: 'Fuel', amount: 30 }),
    ],
  });
  assert.deepEqual(tiles(p).map((t) => t[0]), ['$540.00', '$575.00', '$605.00']);

  p.$('#searchInput').value = 'shell';
  p.$('#periodFilter').value = 'year';
  p.window.render();
  assert.equal(p.text('.form-card h2'), 'By category · This month — $540.00', 'typing does not redraw the summary');

  p.window.showSummary();
  assert.equal(p.text('.form-card h2'), 'By category · This year — $75.00');
  assert.deepEqual(bars(p, 0), [['Fuel', '100%', '$75.00']]);
  assert.deepEqual(tiles(p).map((t) => t[0]), ['$540.00', '$575.00', '$605.00']);
  assert.equal(bars(p, 1)[5][2], '$540.00');
});

test('showSummary closes the form, clears the open expense and its highlight', async () => {
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [item(1, { expense_date: '2025-06-05', amount: 4 })],
    handlers: { get_expense: () => ({ id: 1, expense_date: '2025-06-05', amount: 4, notes: '' }) },
  });
  await p.window.loadItem(1);
  assert.equal(p.eval('currentId'), 1);
  assert.equal(p.$$('.item.active').length, 1);
  p.$('.form-actions .btn-secondary').click();
  assert.equal(p.eval('currentId'), null);
  assert.equal(p.$$('.item.active').length, 0);
  assert.equal(p.$('#fAmount'), null);
  assert.equal(p.text('#mainArea h2'), 'Expense summary');
});
