'use strict';
// "Today" is the local calendar day for the new expense's date, the "This month" filter and
// tile, and "This year", in zones both behind and ahead of UTC.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const EXPENSES = [
  item(4, { expense_date: '2025-01-01', vendor: 'Jan', amount: 1 }),
  item(3, { expense_date: '2024-12-31', vendor: 'Dec', amount: 10 }),
  item(2, { expense_date: '2024-11-30', vendor: 'Nov', amount: 100 }),
  item(1, { expense_date: '2024-02-29', vendor: 'Feb', amount: 1000 }),
];

const cases = [
  // New York, evening of 31 December: UTC is already in January.
  { tz: 'America/New_York', now: '2025-01-01T02:30:00Z', today: '2024-12-31', month: ['Dec'], year: ['Dec', 'Nov', 'Feb'] },
  // Tokyo, early on 1 January: UTC is still in December.
  { tz: 'Asia/Tokyo', now: '2024-12-31T16:30:00Z', today: '2025-01-01', month: ['Jan'], year: ['Jan'] },
];

for (const c of cases) {
  test(`local calendar in ${c.tz}`, async () => {
    process.env.TZ = c.tz;
    const p = await loadPage({ now: c.now, expenses: EXPENSES });
    assert.equal(p.window.todayStr(), c.today);
    const vendors = () => p.$$('.item__vendor').map((v) => v.textContent);
    assert.deepEqual(vendors(), c.month, 'This month');
    const monthTotal = c.month.reduce((s, v) => s + EXPENSES.find((e) => e.vendor === v).amount, 0);
    assert.equal(p.$$('.stat__n')[0].textContent, `$${monthTotal.toFixed(2)}`);
    assert.equal(p.$$('.barline__label').at(-1).textContent, c.month[0], 'the last month bar is the local month');
    p.$('#periodFilter').value = 'year';
    p.window.render();
    assert.deepEqual(vendors(), c.year, 'This year');
    p.window.newExpense();
    assert.equal(p.$('#fDate').value, c.today);
    p.window.renderForm({ expense_date: '', amount: 5 });
    assert.equal(p.$('#fDate').value, c.today, 'an empty stored date shows today');
  });
}
