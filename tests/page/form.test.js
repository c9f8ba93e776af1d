'use strict';
// The expense form: drawing, saving, deleting and their failure tables.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const STORED = { id: 7, expense_date: '2025-06-03', category: 'Tom & "Jerry"', vendor: '<b>V</b>',
  amount: 12.5, payment_method: 'Cheque', notes: 'line1\n</textarea><b>x</b>' };

function formPage(handlers = {}) {
  return loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [item(7, { expense_date: '2025-06-03', vendor: 'V', amount: 12.5 })],
    handlers: Object.assign({ get_expense: () => STORED, save_expense: () => 8, delete_expense: () => null }, handlers),
  });
}

const fieldValues = (p) => ['fDate', 'fAmount', 'fCat', 'fVendor', 'fPay', 'fNotes'].map((id) => p.$(`#${id}`).value);

test('new expense: today, empty amount, no Delete, sidebar closed on narrow windows', async () => {
  const p = await loadPage({ now: '2025-06-15T12:00:00Z', width: 700 });
  p.window.toggleSidebar();
  p.$('.topbar-actions .btn-primary').click();
  assert.equal(p.text('.form-card h2'), 'New expense');
  assert.deepEqual(fieldValues(p), ['2025-06-15', '', '', '', '', '']);
  assert.deepEqual(p.$$('.form-actions .btn').map((b) => b.textContent), ['Save expense', 'Summary']);
  assert.deepEqual(p.$$('#fPay option').map((o) => [o.value, o.textContent]),
    [['', '—'], ['Cash', 'Cash'], ['Card', 'Card'], ['Bank transfer', 'Bank transfer'], ['Cheque', 'Cheque'], ['Other', 'Other']]);
  assert.equal(p.$('#fCat').getAttribute('list'), 'catDL');
  assert.ok(!p.$('#sidebar').classList.contains('open'));
});

test('opening a stored expense fills every field as text and offers Delete', async () => {
  const p = await formPage();
  p.$('.item').click();
  await p.settle();
  assert.equal(p.text('.form-card h2'), 'Edit expense');
  assert.deepEqual(fieldValues(p), ['2025-06-03', '12.5', 'Tom & "Jerry"', '<b>V</b>', 'Cheque', 'line1\n</textarea><b>x</b>']);
  assert.equal(p.$$('#mainArea b').length, 0);
  const del = p.$('.btn-danger');
  assert.equal(del.textContent, 'Delete');
  assert.equal(del.className, 'btn btn-danger btn-sm');
  assert.equal(del.getAttribute('style'), 'margin-left:auto');
});

test('amount and payment shown as stored: shortest number form, unknown method falls back to the dash', async () => {
  const cases = [[40, '40'], [12.5, '12.5'], ['12.50', '12.5'], [0, '0'], ['', ''], [null, ''], [undefined, '']];
  const p = await formPage();
  for (const [amount, shown] of cases) {
    p.window.renderForm({ expense_date: '2025-06-01', amount, payment_method: 'Barter' });
    assert.equal(p.$('#fAmount').value, shown, `amount ${amount}`);
    assert.equal(p.$('#fPay').selectedIndex, 0);
  }
});

test('save: refused amounts send nothing', async () => {
  const p = await formPage();
  p.window.newExpense();
  for (const value of ['', '0', '-5', 'abc']) {
    p.calls.length = 0;
    p.$('#fAmount').value = value;
    await p.window.saveExpense();
    assert.equal(p.toast(), 'Enter an amount greater than 0', `amount "${value}"`);
    assert.deepEqual(p.commandsSent(), []);
    assert.ok(p.$('#fAmount'), 'form kept');
  }
});

test('save: the record as typed, then the toast, a reload and the summary', async () => {
  const saved = [];
  const p = await formPage({ save_expense: (a) => { saved.push(a.expense); return 7; } });
  p.$('.item').click();
  await p.settle();
  p.$('#fDate').value = '';
  p.$('#fAmount').value = '12.345';
  p.$('#fCat').value = ' Rent ';
  p.$('#fPay').value = 'Cash';
  p.calls.length = 0;
  p.$('.form-actions .btn-primary').click();
  await p.settle();
  assert.equal(JSON.stringify(saved), JSON.stringify([{ id: 7, expense_date: '', amount: 12.345, category: ' Rent ',
    vendor: '<b>V</b>', payment_method: 'Cash', notes: 'line1\n</textarea><b>x</b>' }]));
  assert.deepEqual(p.commandsSent(), ['save_expense', 'list_expenses']);
  assert.equal(p.toast(), 'Expense saved');
  assert.equal(p.eval('currentId'), null);
  assert.equal(p.text('#mainArea h2'), 'Expense summary');

  p.window.newExpense();
  p.$('#fAmount').value = '3';
  await p.window.saveExpense();
  assert.equal(saved[1].id, 0, 'a new expense is sent with id 0');
});

test('save failures: the host text word for word, else "Save failed"; form and input kept', async () => {
  const cases = [
    ['Enter an amount greater than 0', 'Enter an amount greater than 0'],
    [new Error('disk I/O error'), 'disk I/O error'],
    [{ message: '' , toString: () => 'odd error' }, 'odd error'],
    ['', 'Save failed'],
    [null, 'Save failed'],
  ];
  for (const [error, shown] of cases) {
    const p = await formPage({ save_expense: () => { throw error; } });
    p.$('.item').click();
    await p.settle();
    p.$('#fVendor').value = 'typed';
    await p.window.saveExpense();
    assert.equal(p.toast(), shown);
    assert.equal(p.$('#fVendor').value, 'typed');
    assert.equal(p.eval('currentId'), 7);
  }
});

test('delete: declined sends nothing; accepted reloads then says "Deleted"; failure says "Delete failed"', async () => {
  const p = await formPage();
  p.$('.item').click();
  await p.settle();

  p.confirmAnswer = false;
  p.calls.length = 0;
  p.$('.btn-danger').click();
  await p.settle();
  assert.deepEqual(p.confirms, ['Delete this expense?']);
  assert.deepEqual(p.commandsSent(), []);
  assert.equal(p.text('.form-card h2'), 'Edit expense');

  p.confirmAnswer = true;
  p.$('.btn-danger').click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls)),
    [['get_expense', { id: 7 }], ['delete_expense', { id: 7 }], ['list_expenses']], 'the record is read for Undo first');
  assert.equal(p.toast(), 'Deleted');
  assert.equal(p.text('#mainArea h2'), 'Expense summary');

  const q = await formPage({ delete_expense: () => { throw 'database is locked'; } });
  q.$('.item').click();
  await q.settle();
  await q.window.deleteExpense(7);
  assert.equal(q.toast(), 'Delete failed');
  assert.equal(q.text('.form-card h2'), 'Edit expense');
});

test('an expense that cannot be opened leaves the view and currentId as they were', async () => {
  const p = await formPage({ get_expense: () => { throw 'Query returned no rows'; } });
  p.window.newExpense();
  p.$('#fVendor').value = 'typing';
  p.$('.item').click();
  await p.settle();
  assert.equal(p.toast(), 'Could not open expense');
  assert.equal(p.$('#fVendor').value, 'typing');
  assert.equal(p.eval('currentId'), null);
  assert.equal(p.$$('.item.active').length, 0);
});
