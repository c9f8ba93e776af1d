// The page's one route to the host. Every method sends exactly one named command over the
// bridge the desktop window injects, and hands back the bridge's promise untouched, so a
// host refusal reaches the caller as the host's own text. Another edition of the page (a
// browser store, a web server) swaps this file for one with the same methods.
(function () {
  'use strict';

  var NO_BRIDGE_NOTICE =
    '<div style="padding:40px;font-family:sans-serif;color:#b91c1c">' +
    'This app must run inside the Parvella Expenses desktop window.</div>';

  var bridge = window.__PARVELLA__;
  if (!bridge || typeof bridge.invoke !== 'function') {
    // Opened in a plain browser: nothing here could work, so say so instead of a dead page.
    document.addEventListener('DOMContentLoaded', function () {
      document.body.innerHTML = NO_BRIDGE_NOTICE;
    });
    return;
  }

  // Taken once, so nothing that runs later in the page can reroute the calls.
  var invoke = bridge.invoke;

  // Commands without arguments get no argument object at all, not an empty one.
  function send(name) { return invoke.call(bridge, name); }
  function sendWith(name, args) { return invoke.call(bridge, name, args); }

  window.DB = {
    listExpenses: function () { return send('list_expenses'); },
    // What the first view shows of the month "YYYY-MM": its count, its first `rows` rows, its
    // totals by category, and the totals of all time, its year and the six months up to it.
    firstView: function (month, rows) { return sendWith('first_view', { month: month, rows: rows }); },
    getExpense: function (id) { return sendWith('get_expense', { id: id }); },
    saveExpense: function (expense) { return sendWith('save_expense', { expense: expense }); },
    deleteExpense: function (id) { return sendWith('delete_expense', { id: id }); },
    restoreExpense: function (expense) { return sendWith('restore_expense', { expense: expense }); },
    getBusiness: function () { return send('get_business'); },
    saveBusiness: function (business) { return sendWith('save_business', { business: business }); },
    exportCsv: function () { return send('export_csv'); },
    // The accountant's ZIP: answers its path, or null when the save dialog was cancelled.
    exportBundle: function () { return send('export_bundle'); },
    createBackup: function () { return send('create_backup'); },
    listBackups: function () { return send('list_backups'); },
    restoreBackup: function (name) { return sendWith('restore_backup', { name: name }); },
    backupStatus: function () { return send('backup_status'); },
    // options: {} opens the dialog; {again: true, mapping?, date_order?} reads the same file again.
    previewImport: function (options) { return sendWith('preview_import', options || {}); },
    // ids: the bank's own ids, details: each line's tax lines and original amount (null for none);
    // either left out when no line has one.
    importExpenses: function (expenses, ids, details) {
      const args = { expenses: expenses };
      if (ids) args.ids = ids;
      if (details) args.details = details;
      return sendWith('import_expenses', args);
    },
    report: function (from, to) { return sendWith('report', { from: from, to: to }); },
    // Opens the save dialog and prints the page as it is now into the file chosen (null: cancelled).
    saveReportPdf: function (from, to) { return sendWith('save_report_pdf', { from: from, to: to }); },
    openUrl: function (url) { return sendWith('open_url', { url: url }); },
    // {name, version} of the program, for the About dialog.
    about: function () { return send('about'); },
    // Hands the third-party notices to the system's viewer (answers null).
    openNotices: function () { return send('open_notices'); },
    // {expense_id} opens the dialog; {expense_id, name, data_base64} stores a dropped file.
    addReceipt: function (receipt) { return sendWith('add_receipt', receipt); },
    listReceipts: function (expenseId) { return sendWith('list_receipts', { expense_id: expenseId }); },
    deleteReceipt: function (id) { return sendWith('delete_receipt', { id: id }); },
    receiptMarks: function () { return send('receipt_marks'); },
    // The ids of the expenses whose receipts' text holds every word of the query.
    searchReceiptText: function (query) { return sendWith('search_receipt_text', { query: query }); },
    // A picture, PDF or e-invoice read into an expense's fields; nothing is stored, and the file is
    // held under the answer's file_token for addReceipt({expense_id, scanned}).
    scanReceipt: function (file) { return sendWith('scan_receipt', file || {}); },
    // The Inbox: no files opens the dialog for several (null: cancelled); [{name, data_base64}] adds those.
    addDrafts: function (files) { return sendWith('add_drafts', files ? { files: files } : {}); },
    scanDraft: function (id) { return sendWith('scan_draft', { id: id }); },
    listDrafts: function () { return send('list_drafts'); },
    discardDraft: function (id) { return sendWith('discard_draft', { id: id }); },
    // A new expense with the draft's file as its receipt; answers its id.
    saveDraft: function (id, expense, details) {
      return sendWith('save_draft', details ? { id: id, expense: expense, details: details } : { id: id, expense: expense });
    },
    // Stops the scans begun so far; each answers "The scan was cancelled".
    cancelScan: function () { return send('cancel_scan'); },
    // {category, payment_method} an expense of this vendor was last saved with, or null.
    vendorDefaults: function (vendor) { return sendWith('vendor_defaults', { vendor: vendor }); },
    openReceipt: function (id) { return sendWith('open_receipt', { id: id }); },
    // Tax and other currencies: {country, rates, categories: {name: {rate, deductible}}}.
    getTaxSettings: function () { return send('get_tax_settings'); },
    saveTaxSettings: function (settings) { return sendWith('save_tax_settings', { settings: settings }); },
    taxPresets: function () { return send('tax_presets'); },
    // details: {tax: [{rate, net, tax}], deductible, original: {amount, currency, rate}}; answers the id.
    saveExpenseWithDetails: function (expense, details) {
      return sendWith('save_expense_with_details', { expense: expense, details: details });
    },
    getExpenseDetails: function (id) { return sendWith('get_expense_details', { id: id }); },
    // line: {rate, net} or {rate, gross}; answers {rate, net, tax} to the cent.
    computeTaxLine: function (line) { return sendWith('compute_tax_line', line); },
    convertAmount: function (amount, rate) { return sendWith('convert_amount', { amount: amount, rate: rate }); },
    lastExchangeRate: function (currency) { return sendWith('last_exchange_rate', { currency: currency }); },
    // {id: {currency, amount}} of every expense paid in another currency.
    expenseDetailMarks: function () { return send('expense_detail_marks'); },
    taxReport: function (from, to) { return sendWith('tax_report', { from: from, to: to }); }
  };
})();
