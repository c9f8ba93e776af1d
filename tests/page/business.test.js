'use strict';
// The business dialog and the export action.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const EXPENSES = [item(1, { expense_date: '2025-06-01', vendor: 'V', amount: 1234.5 })];

function bizPage(handlers = {}) {
  return loadPage({ now: '2025-06-15T12:00:00Z', expenses: EXPENSES,
    handlers: Object.assign({ get_expense: () => ({ id: 1, amount: 1234.5 }), save_business: () => null }, handlers) });
}

test('cancel keeps the typed edits in the fields without saving them', async () => {
  const p = await bizPage();
  const modal = p.$('#bizModal');
  assert.ok(!modal.classList.contains('open'));
  p.$$('.topbar-actions .btn')[2].click();
  assert.ok(modal.classList.contains('open'));
  p.$('#bizName').value = 'Edited';
  p.$('.modal-actions .btn-secondary').click();
  assert.ok(!modal.classList.contains('open'));
  p.window.openBizModal();
  assert.equal(p.$('#bizName').value, 'Edited');
  assert.ok(!p.commandsSent().includes('save_business'));
  modal.click();
  assert.ok(modal.classList.contains('open'), 'a click on the overlay does not close it');
});

test('save: the three fields as typed, then every amount in the new currency', async () => {
  const p = await bizPage();
  p.window.openBizModal();
  p.$('#bizName').value = ' A & B ';
  p.$('#bizEmail').value = 'not an e-mail';
  p.$('#bizCurrency').value = 'GBP';
  p.calls.length = 0;
  p.$('.modal-actions .btn-primary').click();
  await p.settle();
  assert.equal(JSON.stringify(p.calls), JSON.stringify([['save_business', { business: { name: ' A & B ', email: 'not an e-mail', currency: 'GBP' } }]]));
  assert.equal(p.toast(), 'Saved');
  assert.ok(!p.$('#bizModal').classList.contains('open'));
  assert.equal(p.text('.item__amt'), '£1,234.50');
  assert.ok(p.$$('.stat__n, .barline__val').every((n) => n.textContent.startsWith('£')));
  assert.match(p.text('.form-card h2'), /— £1,234\.50$/);
});

test('save with a stored expense open keeps the form; with a new one shows the summary', async () => {
  const p = await bizPage();
  p.$('.item').click();
  await p.settle();
  p.$('#bizCurrency').value = 'JPY';
  await p.window.saveBiz();
  assert.equal(p.text('.form-card h2'), 'Edit expense');
  assert.equal(p.text('.item__amt'), '¥1,234.50');
  assert.equal(p.$$('.item.active').length, 1);

  p.window.newExpense();
  await p.window.saveBiz();
  assert.equal(p.text('#mainArea h2'), 'Expense summary');
});

test('a failed save says "Save failed" and keeps the dialog, the input and bizData', async () => {
  const p = await bizPage({ save_business: () => { throw 'database is locked'; } });
  p.window.openBizModal();
  p.$('#bizCurrency').value = 'EUR';
  await p.window.saveBiz();
  assert.equal(p.toast(), 'Save failed');
  assert.ok(p.$('#bizModal').classList.contains('open'));
  assert.equal(p.$('#bizCurrency').value, 'EUR');
  assert.equal(p.eval('bizData.currency'), 'USD');
  assert.equal(p.text('.item__amt'), '$1,234.50');
});

test('export: the path, a cancel or a failure', async () => {
  const cases = [
    [() => '/home/u/expenses_2025-06-15.csv', 'Saved: /home/u/expenses_2025-06-15.csv'],
    [() => null, 'Export cancelled'],
    [() => '', 'Export cancelled'],
    [() => { throw 'No space left on device (os error 28)'; }, 'Export failed'],
  ];
  for (const [exportCsv, shown] of cases) {
    const p = await bizPage({ export_csv: exportCsv });
    const before = p.$('#mainArea').innerHTML;
    p.$$('.topbar-actions .btn')[1].click();
    await p.settle();
    assert.equal(p.toast(), shown);
    assert.equal(p.$('#mainArea').innerHTML, before);
  }
});
