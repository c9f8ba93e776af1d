'use strict';
// The registry of views: which one is shown, what taking the main area does for every view, and
// what a reload or a new currency redraws.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const PROBE = `window.__drawn = [];
  views.register('probe', { show(arg) {
    __drawn.push(arg === undefined ? 'show' : arg);
    el('mainArea').innerHTML = html\`<p id="probe">\${expenses.length} in \${money(1)}</p>\`;
  } });
  views.register('probe2', { show() { __drawn.push('show2'); }, refresh() { __drawn.push('refresh2'); } });`;

test('a view registered later stays shown across a reload and a currency change', async () => {
  const p = await loadPage({ expenses: [item(1, { amount: 1 })], handlers: { save_business: () => null } });
  assert.equal(p.eval('views.current'), 'summary', 'the first view');
  p.eval(PROBE);
  p.eval("views.show('probe', 'first')");
  assert.equal(p.eval('views.current'), 'probe');
  assert.equal(p.text('#probe'), '1 in $1.00');

  p.handlers.list_expenses = () => [item(2, { amount: 2 }), item(1, { amount: 1 })];
  await p.window.loadList();
  assert.equal(p.eval('views.current'), 'probe');
  assert.equal(p.text('#probe'), '2 in $1.00', 'drawn again over the new list');
  assert.equal(p.$$('#itemList .item').length, 0, 'the sidebar list is redrawn too (nothing dated this month)');
  assert.deepEqual(Array.from(p.eval('catFilter.options'), (o) => o.value), ['']);

  p.$('#bizCurrency').value = 'EUR';
  await p.window.saveBiz();
  assert.equal(p.text('#probe'), '2 in €1.00');
  assert.deepEqual(Array.from(p.eval('__drawn')), ['first', 'show', 'show']);

  // A view with its own refresh is not drawn again by show.
  p.eval("views.show('probe2')");
  await p.window.loadList();
  await p.window.saveBiz();
  assert.equal(p.eval('views.current'), 'probe2');
  assert.deepEqual(Array.from(p.eval('__drawn')).slice(3), ['show2', 'refresh2', 'refresh2']);
  assert.equal(p.text('#probe'), '2 in €1.00', 'nothing else drew over it');
});

test('the current view through the summary and the form', async () => {
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [item(7, { expense_date: '2025-06-03', amount: 5 })],
    handlers: { get_expense: () => ({ id: 7, expense_date: '2025-06-03', amount: 5 }), save_expense: () => 7,
      save_business: () => null },
  });
  const where = () => [p.eval('views.current'), p.text('#mainArea h2'), p.eval('currentId')];
  const steps = [
    ['new expense', () => p.window.newExpense(), ['form', 'New expense', null]],
    ['a currency change drops a new expense for the summary', () => p.window.saveBiz(), ['summary', 'Expense summary', null]],
    ['a stored expense', () => p.window.loadItem(7), ['form', 'Edit expense', 7]],
    ['a currency change keeps it', () => p.window.saveBiz(), ['form', 'Edit expense', 7]],
    ['a reload gives way to the summary', () => p.window.loadList(), ['summary', 'Expense summary', null]],
    ['saving', async () => { await p.window.loadItem(7); await p.window.saveExpense(); }, ['summary', 'Expense summary', null]],
    ['the Summary button', async () => { await p.window.loadItem(7); p.$('.form-actions .btn-secondary').click(); },
      ['summary', 'Expense summary', null]],
  ];
  for (const [what, act, want] of steps) {
    await act();
    await p.settle();
    assert.deepEqual(where(), want, what);
  }
});

test('registry errors name the view, and a failed show keeps the current view', async () => {
  const p = await loadPage();
  const cases = [
    ["views.show('nope')", 'No view named "nope"'],
    ["views.register('summary', { show() {} })", 'A view named "summary" is already registered'],
    ["views.register('x', {})", 'The view "x" has no show function'],
    ["views.register('y')", 'The view "y" has no show function'],
    ["views.register('z', { show: '<p>' })", 'The view "z" has no show function'],
  ];
  for (const [code, message] of cases) {
    assert.throws(() => p.eval(code), (e) => e.message === message, code);
  }
  assert.equal(p.eval('views.current'), 'summary');
  assert.throws(() => p.eval("views.show('x')"), (e) => e.message === 'No view named "x"', 'a refused view is not registered');
});

test('taking the main area closes the open expense (or opens the form\'s), redraws the list and closes the sidebar', async () => {
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    width: 500,
    expenses: [item(8, { expense_date: '2025-06-04', amount: 8 }), item(7, { expense_date: '2025-06-03', amount: 7 })],
    handlers: { get_expense: ({ id }) => item(id, { expense_date: '2025-06-03', amount: id }) },
  });
  const preview = JSON.stringify({ columns: ['Date'], date_order: null, rows: [],
    mapping: { date: 0, vendor: null, amount: null, debit: null, credit: null, category: null, payment_method: null, notes: null } });
  const newOne = JSON.stringify({ expense_date: '2025-06-15', amount: '' });
  const stored = JSON.stringify(item(8, { expense_date: '2025-06-04', amount: 8 }));
  // Each from expense 7 open in the form, with the sidebar open and the keyboard in it.
  const cases = [
    ["views.show('summary')", ['summary', null, [], false]],
    ["views.show('backups')", ['backups', null, [], false]],
    ["views.show('report')", ['report', null, [], false]],
    [`views.show('form', null, ${newOne})`, ['form', null, [], false]],
    [`views.show('form', 8, ${stored})`, ['form', 8, ['itemRow8'], false]],
    ['newExpense()', ['form', null, [], false]],
    ['loadItem(8)', ['form', 8, ['itemRow8'], false]],
    // The summary has no refresh of its own: a reload takes the main area as show does.
    ["views.show('summary'); toggleSidebar(); el('searchInput').focus(); views.refresh()", ['summary', null, [], false]],
    // The import preview leaves the open expense, the list and the sidebar as they were.
    [`views.show('import', ${preview})`, ['import', 7, ['itemRow7'], true]],
  ];
  for (const [code, want] of cases) {
    await p.window.loadItem(7);
    p.window.toggleSidebar();
    p.$('#searchInput').focus();
    p.eval(code);
    await p.settle();
    const sidebarOpen = p.$('#sidebar').classList.contains('open');
    assert.equal(p.$('#sidebar').contains(p.document.activeElement), sidebarOpen, `${code}: the keyboard's place`);
    if (sidebarOpen) p.window.toggleSidebar();
    assert.deepEqual([p.eval('views.current'), p.eval('currentId'), p.$$('#itemList .item.active').map((r) => r.id),
      sidebarOpen], want, code);
  }
});
