'use strict';
// The data-access seam and the page start: what goes over the bridge, and what happens
// when the bridge is missing or the start-up loads fail.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

test('each DB method sends one command, with an argument object only where it has a parameter', async () => {
  const p = await loadPage({ handlers: { get_expense: () => ({}), save_expense: () => 1, delete_expense: () => null,
    save_business: () => null, export_csv: () => null, open_url: () => null, create_backup: () => 'n',
    list_backups: () => [], restore_backup: () => ({}), restore_expense: () => 7, preview_import: () => null,
    import_expenses: () => 0, add_receipt: () => null, delete_receipt: () => null, open_receipt: () => 'p',
    report: () => ({}), save_report_pdf: () => null, export_bundle: () => null, about: () => ({}),
    open_notices: () => null, scan_receipt: () => null, save_tax_settings: () => null, tax_presets: () => [],
    save_expense_with_details: () => 1, compute_tax_line: () => ({}), convert_amount: () => 1,
    last_exchange_rate: () => null, search_receipt_text: () => [],
    cancel_scan: () => null, vendor_defaults: () => null,
    add_drafts: () => null, scan_draft: () => ({}), discard_draft: () => null, save_draft: () => 1, first_view: () => null } });
  const cases = [
    ['listExpenses', [], ['list_expenses']],
    ['firstView', ['2026-03', 28], ['first_view', { month: '2026-03', rows: 28 }]],
    ['getExpense', [7], ['get_expense', { id: 7 }]],
    ['saveExpense', [{ amount: 1 }], ['save_expense', { expense: { amount: 1 } }]],
    ['deleteExpense', [7], ['delete_expense', { id: 7 }]],
    ['restoreExpense', [{ id: 7, amount: 1 }], ['restore_expense', { expense: { id: 7, amount: 1 } }]],
    ['getBusiness', [], ['get_business']],
    ['saveBusiness', [{ name: 'A' }], ['save_business', { business: { name: 'A' } }]],
    ['exportCsv', [], ['export_csv']],
    ['exportBundle', [], ['export_bundle']],
    ['openReceipt', [7], ['open_receipt', { id: 7 }]],
    ['createBackup', [], ['create_backup']],
    ['listBackups', [], ['list_backups']],
    ['restoreBackup', ['expenses-2026-01-02-030405.db'], ['restore_backup', { name: 'expenses-2026-01-02-030405.db' }]],
    ['backupStatus', [], ['backup_status']],
    ['previewImport', [{}], ['preview_import', {}]],
    ['previewImport', [{ again: true, date_order: 'day_first' }],
      ['preview_import', { again: true, date_order: 'day_first' }]],
    ['importExpenses', [[{ amount: 1 }]], ['import_expenses', { expenses: [{ amount: 1 }] }]],
    ['report', ['2026-01-01', '2026-03-31'], ['report', { from: '2026-01-01', to: '2026-03-31' }]],
    ['saveReportPdf', ['2026-01-01', '2026-03-31'], ['save_report_pdf', { from: '2026-01-01', to: '2026-03-31' }]],
    ['openUrl', ['https://x.test/'], ['open_url', { url: 'https://x.test/' }]],
    ['about', [], ['about']],
    ['openNotices', [], ['open_notices']],
    ['addReceipt', [{ expense_id: 7 }], ['add_receipt', { expense_id: 7 }]],
    ['addReceipt', [{ expense_id: 7, name: 'a.png', data_base64: 'iVBO' }],
      ['add_receipt', { expense_id: 7, name: 'a.png', data_base64: 'iVBO' }]],
    ['listReceipts', [7], ['list_receipts', { expense_id: 7 }]],
    ['deleteReceipt', [3], ['delete_receipt', { id: 3 }]],
    ['receiptMarks', [], ['receipt_marks']],
    ['searchReceiptText', ['café 12'], ['search_receipt_text', { query: 'café 12' }]],
    ['openReceipt', [3], ['open_receipt', { id: 3 }]],
    ['scanReceipt', [], ['scan_receipt', {}]],
    ['scanReceipt', [{ name: 'r.jpg', data_base64: '/9j/' }], ['scan_receipt', { name: 'r.jpg', data_base64: '/9j/' }]],
    ['getTaxSettings', [], ['get_tax_settings']],
    ['saveTaxSettings', [{ country: 'DE' }], ['save_tax_settings', { settings: { country: 'DE' } }]],
    ['taxPresets', [], ['tax_presets']],
    ['saveExpenseWithDetails', [{ amount: 1 }, { tax: [] }],
      ['save_expense_with_details', { expense: { amount: 1 }, details: { tax: [] } }]],
    ['getExpenseDetails', [7], ['get_expense_details', { id: 7 }]],
    ['computeTaxLine', [{ rate: 19, gross: 119 }], ['compute_tax_line', { rate: 19, gross: 119 }]],
    ['convertAmount', [120, 1.05], ['convert_amount', { amount: 120, rate: 1.05 }]],
    ['lastExchangeRate', ['CHF'], ['last_exchange_rate', { currency: 'CHF' }]],
    ['expenseDetailMarks', [], ['expense_detail_marks']],
    ['taxReport', ['2026-01-01', '2026-03-31'], ['tax_report', { from: '2026-01-01', to: '2026-03-31' }]],
    ['cancelScan', [], ['cancel_scan']],
    ['vendorDefaults', ['Acme'], ['vendor_defaults', { vendor: 'Acme' }]],
    ['addDrafts', [], ['add_drafts', {}]],
    ['addDrafts', [[{ name: 'r.jpg', data_base64: '/9j/' }]], ['add_drafts', { files: [{ name: 'r.jpg', data_base64: '/9j/' }] }]],
    ['scanDraft', [4], ['scan_draft', { id: 4 }]],
    ['listDrafts', [], ['list_drafts']],
    ['discardDraft', [4], ['discard_draft', { id: 4 }]],
    ['saveDraft', [4, { amount: 1 }], ['save_draft', { id: 4, expense: { amount: 1 } }]],
    ['saveDraft', [4, { amount: 1 }, { tax: [] }], ['save_draft', { id: 4, expense: { amount: 1 }, details: { tax: [] } }]],
  ];
  for (const [method, args, sent] of cases) {
    p.calls.length = 0;
    p.window.DB[method](...args);
    // Exact arity matters: the argument-less commands must not get even `undefined`.
    assert.deepEqual(JSON.parse(JSON.stringify(p.calls)), [sent], method);
    assert.equal(p.calls[0].length, sent.length, `${method} arity`);
  }
  assert.deepEqual(Object.keys(p.window.DB).sort(), [...new Set(cases.map((c) => c[0]))].sort());
});

test('a host refusal reaches the caller as the same plain text, and invoke is captured once', async () => {
  const p = await loadPage({ handlers: { get_expense: () => { throw 'Query returned no rows'; } } });
  await assert.rejects(p.window.DB.getExpense(99), (e) => e === 'Query returned no rows');

  p.window.__PARVELLA__.invoke = () => { throw new Error('replaced bridge used'); };
  p.calls.length = 0;
  await p.window.DB.listExpenses();
  assert.deepEqual(p.commandsSent(), ['list_expenses']);
});

test('the sidebar link opens the maker page through open_url', async () => {
  const p = await loadPage({ handlers: { open_url: () => { throw 'no handler (os error 2)'; } } });
  p.calls.length = 0;
  p.$('.sidebar-foot a').click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls)), [['open_url', { url: 'https://parvella.com/bundle/' }]]);
  assert.match(p.text('.sidebar-foot a'), /^✦ Get the full Parvella toolkit →$/);
  assert.equal(p.toast(), '', 'a failed open shows nothing');
  assert.deepEqual(p.errors, [], 'and logs nothing');
});

for (const [name, bridge] of [['no bridge', false], ['a bridge without invoke', {}]]) {
  test(`with ${name} the body is only the notice`, async () => {
    const p = await loadPage({ bridge });
    assert.equal(p.window.DB, undefined);
    const body = p.document.body;
    assert.equal(body.children.length, 1);
    const notice = body.firstElementChild;
    assert.equal(notice.textContent, 'This app must run inside the Parvella Expenses desktop window.');
    assert.equal(notice.getAttribute('style'), 'padding:40px;font-family:sans-serif;color:#b91c1c');
    assert.equal(p.$('#toast'), null);
    assert.equal(p.$('#bizModal'), null);
  });
}

test('page start: business, the first view (refused here: the whole list instead) and the receipt marks, then the tax settings, the original amounts, the backup state and the drafts; the summary is drawn and the dialog filled', async () => {
  const p = await loadPage({
    business: { name: 'Acme & Co', email: 'a@b.c', currency: 'EUR' },
    expenses: [item(1, { expense_date: '2020-01-01', vendor: 'V', amount: 5 })],
  });
  assert.deepEqual(p.commandsSent(), ['get_business', 'first_view', 'receipt_marks', 'list_expenses',
    'get_tax_settings', 'expense_detail_marks', 'backup_status', 'list_drafts']);
  assert.equal(p.$('#bizName').value, 'Acme & Co');
  assert.equal(p.$('#bizEmail').value, 'a@b.c');
  assert.equal(p.$('#bizCurrency').value, 'EUR');
  assert.equal(p.$('#periodFilter').value, 'month');
  assert.match(p.text('#mainArea h2'), /Expense summary/);
  assert.equal(p.$$('.stat__n')[2].textContent, '€5.00');
  assert.equal(p.eval('currentId'), null);
});

test('page start: the list, its rows already marked, and the summary are each drawn once', async () => {
  const records = [];
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [item(2, { expense_date: '2025-06-04', amount: 2 }), item(1, { expense_date: '2025-06-03', amount: 1 })],
    receiptMarks: [1],
    beforeParse(window) {
      new window.MutationObserver((list) => records.push(...list)).observe(window.document, { childList: true, subtree: true });
    },
  });
  const drawn = { list: 0, rows: 0, main: 0 };
  for (const r of records) {
    if (!r.addedNodes.length) continue;
    if (r.target.id === 'itemList' && r.addedNodes[0].className === 'item-list__canvas') drawn.list++;
    if (r.target.className === 'item-list__rows') drawn.rows++;
    if (r.target.id === 'mainArea') drawn.main++;
  }
  assert.deepEqual(drawn, { list: 1, rows: 1, main: 1 });
  assert.deepEqual(p.$$('#itemList .item').map((row) => [row.id, !!row.querySelector('.receipt-mark')]),
    [['itemRow2', false], ['itemRow1', true]]);
});

test('the page shows nothing until its start has drawn the first view, whatever the answers', async () => {
  let answerList;
  const held = await loadPage({ handlers: { list_expenses: () => new Promise((r) => { answerList = r; }) } });
  const starting = () => held.document.documentElement.classList.contains('starting');
  assert.equal(starting(), true, 'the list is not in yet');
  answerList([item(1, { expense_date: '2020-01-01', vendor: 'V', amount: 5 })]);
  await held.settle();
  assert.equal(starting(), false);
  assert.equal(held.$$('#itemList .item').length, 0, 'this month shows none, the summary all time');
  assert.equal(held.$$('.stat__n')[2].textContent, '$5.00');
  for (const options of [{ bridge: false }, { handlers: { list_expenses: () => { throw 'database is locked'; } } }]) {
    const p = await loadPage(options);
    assert.equal(p.document.documentElement.classList.contains('starting'), false, JSON.stringify(options));
  }
});

test('background load failures are logged to the console only, and the page goes on with defaults', async () => {
  const p = await loadPage({ handlers: {
    get_business: () => { throw 'Query returned no rows'; },
    list_expenses: () => { throw 'database is locked'; },
  } });
  const logged = p.errors.map((args) => args.join(' '));
  assert.deepEqual(logged, ['Query returned no rows', 'database is locked']);
  assert.equal(p.toast(), '');
  assert.equal(p.$('#bizName').value, '');
  assert.equal(p.$('#bizCurrency').value, 'USD');
  assert.equal(p.text('#itemList'), 'No expenses match.');
  assert.deepEqual(p.$$('#catFilter option').map((o) => o.textContent), ['All categories']);
  assert.deepEqual(p.$$('.stat__n').map((n) => n.textContent), ['$0.00', '$0.00', '$0.00']);
});

test('a null business or list answer keeps the defaults without any log', async () => {
  const p = await loadPage({ handlers: { get_business: () => null, list_expenses: () => null } });
  assert.deepEqual(p.errors, []);
  assert.deepEqual(JSON.parse(JSON.stringify(p.eval('bizData'))), { name: '', email: '', currency: 'USD' });
  assert.equal(p.text('#itemList'), 'No expenses match.');
});
