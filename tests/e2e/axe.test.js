'use strict';
// axe-core on every view of the page in the real window (and, through tests/chromium/axe.test.js,
// in Chromium on the test host): no violation of any impact.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, makeDataHome, until, APP_BIN } = require('./harness');

const CMD_BIN = path.join(path.dirname(path.dirname(APP_BIN)), 'cmd', 'expenses-cmd');
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

async function violations(app) {
  return app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    if (!window.axe) eval(arguments[0]);
    axe.run(document, { resultTypes: ['violations'] }).then(
      (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact,
        nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }))),
      (e) => done([{ id: 'axe failed', impact: String(e) }]));`, AXE);
}

test('no axe-core violations on any view', async (t) => {
  const dataHome = makeDataHome();
  fs.mkdirSync(dataHome, { recursive: true });
  // The import view drawn from a preview the command runner makes of a small bank file: the
  // window's own open dialog is no part of this check.
  const csv = path.join(dataHome, 'bank.csv');
  fs.writeFileSync(csv, 'Date;Payee;Amount\n03.01.2024;Shop;-12,50\n04.01.2024;Client;100,00\n05.13.2024;Bad;-1,00\n');
  const preview = JSON.parse(execFileSync(CMD_BIN, ['--open', csv, path.join(dataHome, 'preview.db'), 'preview_import']));
  const app = await startApp({ dataHome });
  t.after(() => app.quit());
  for (let i = 1; i <= 3; i++) {
    await app.invoke('save_expense', { expense: { expense_date: '', vendor: 'Vendor ' + i, category: 'Rent', amount: i } });
  }
  // A stored expense's form with an image receipt (a 1x1 PNG, loaded by URL) and a PDF tile.
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  for (const [name, data] of [['till.png', png], ['invoice.pdf', Buffer.from('%PDF-1.4\n%%EOF\n').toString('base64')]]) {
    const added = await app.invoke('add_receipt', { expense_id: 1, name, data_base64: data });
    assert.ok(added.ok, JSON.stringify(added));
  }
  await app.script('return loadList().then(loadReceiptMarks)');
  // Two drafts in the Inbox, a picture and a PDF; the sidebar shows its entry from here on.
  const drafts = await app.invoke('add_drafts', { files: [{ name: 'till.png', data_base64: png },
    { name: 'scan.pdf', data_base64: Buffer.from('%PDF-1.4\n%%EOF\n').toString('base64') }] });
  assert.ok(drafts.ok, JSON.stringify(drafts));
  await app.script('return loadDrafts()');
  const views = [
    ['summary', 'views.show("summary")'],
    ['form', 'newExpense()'],
    ['form with receipts', 'loadItem(1)'],
    ['business dialog', 'openBizModal()'],
    ['backups', 'closeBizModal(); views.show("backups")'],
    ['import', `views.show('import', ${JSON.stringify(preview)})`],
    ['report', 'views.show("report")'],
    ['inbox', 'showInbox()'],
    ['more menu', 'views.show("summary"); moreMenu.toggle()'],
    // The list box pointing at a row the keys selected.
    ['list, a row selected', `moreMenu.close(false); document.getElementById('itemList').focus();
      document.getElementById('itemList').dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }))`],
  ];
  const ready = {
    import: async () => (await app.script('return document.querySelectorAll("#impGo").length')) === 1,
    // Both tiles drawn and the thumbnail's bytes decoded from /receipt/<id>.
    'form with receipts': async () => app.script(`const img = document.querySelector('#receiptList img');
      return document.querySelectorAll('#receiptList .receipt').length === 2 && !!img && img.complete &&
        img.naturalWidth === 1`),
    'list, a row selected': async () => (await app.script(
      'return document.getElementById("itemList").getAttribute("aria-activedescendant")')) !== null,
    report: async () => (await app.script('return document.querySelectorAll(".report-head").length')) === 1,
    inbox: async () => app.script(`const img = document.querySelector('.draft img');
      return document.querySelectorAll('.draft').length === 2 && !!img && img.complete && img.naturalWidth === 1`),
  };
  const found = {};
  for (const [name, js] of views) {
    await app.script(js);
    await until(name, ready[name] || (async () => true));
    found[name] = await violations(app);
  }
  assert.deepEqual(found, Object.fromEntries(views.map(([n]) => [n, []])));
});
