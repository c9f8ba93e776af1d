'use strict';
// The Inbox in the real program: receipts dropped on the window become drafts read one after
// another by the real scanner, their pictures served from /draft/<id> as inertly as receipts, kept
// across a restart, reviewed into an expense with the file as its receipt, discarded, and a file
// already stored as a receipt named as such. INBOX_SHOTS=<folder> keeps screenshots of the Inbox and
// of a review.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeDataHome, until, painted } = require('./harness');

const ENV = { LANG: 'en_US.UTF-8' };
// In the business currency, so that Review takes its amount as it is (a draft in another currency
// is reviewed as that currency: tests/page/form-tax.test.js).
const INVOICE = '<Invoice><IssueDate>2024-05-06</IssueDate><DocumentCurrencyCode>USD</DocumentCurrencyCode>' +
  '<AccountingSupplierParty><Party><PartyName><Name>Acme GmbH</Name></PartyName></Party></AccountingSupplierParty>' +
  '<LegalMonetaryTotal><TaxInclusiveAmount>12.34</TaxInclusiveAmount></LegalMonetaryTotal></Invoice>';
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

// Drops files on the main area as the web view hands a drop over: [{ name, text | base64 }].
function dropFiles(app, files) {
  return app.script(`
    const dt = new DataTransfer();
    for (const f of arguments[0]) {
      const bytes = f.base64 ? Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0)) : f.text;
      dt.items.add(new File([bytes], f.name));
    }
    const target = document.getElementById('mainArea');
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    return target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));`, files);
}

const rows = (app) => app.script(`return Array.from(document.querySelectorAll('.draft'), (li) => [
  li.querySelector('.draft__name').textContent,
  (li.querySelector('.draft__found, .draft__error') || {}).textContent,
  (li.querySelector('.draft__attached') || { textContent: '' }).textContent])`);
const count = (app) => app.script(`const l = document.getElementById('inboxLink');
  return l.hidden ? null : document.getElementById('inboxCount').textContent`);
const reading = (app) => app.script(`return !!document.getElementById('inboxProgress')`);

async function shot(app, name) {
  if (!process.env.INBOX_SHOTS) return;
  fs.mkdirSync(process.env.INBOX_SHOTS, { recursive: true });
  await painted(app);
  await app.screenshot(path.join(process.env.INBOX_SHOTS, `${name}.png`));
}

test('dropped receipts wait in the Inbox across a restart and become expenses with their files', async (t) => {
  const dataHome = makeDataHome();
  let app = await startApp({ dataHome, env: ENV });
  t.after(() => app.quit());

  // Not prevented: the page took the drop rather than the web view opening the files.
  assert.equal(await dropFiles(app, [{ name: 'invoice.xml', text: INVOICE }, { name: 'till.png', base64: PNG }]), false);
  await until('both read', async () => (await count(app)) === '2' && !(await reading(app)), 60000);
  const read = await rows(app);
  assert.deepEqual(read[0], ['invoice.xml', '2024-05-06 · $12.34 · Acme GmbH', '']);
  assert.equal(read[1][0], 'till.png');
  assert.notEqual(read[1][1], 'Not read yet');

  // The picture is served as a receipt is, and shows as a picture.
  const seen = await app.script(`const img = document.querySelector('.draft img');
    return fetch(img.getAttribute('src')).then((r) => ({ type: r.headers.get('content-type'),
      nosniff: r.headers.get('x-content-type-options'), csp: r.headers.get('content-security-policy'),
      disposition: r.headers.get('content-disposition') })).then((h) => img.decode().then(() =>
      Object.assign(h, { width: img.naturalWidth }), () => h));`);
  assert.deepEqual(seen, { type: 'image/png', nosniff: 'nosniff', csp: "sandbox; default-src 'none'", disposition: null,
    width: 1 });
  await shot(app, 'inbox');

  // Closed and started again: the drafts are still there, as they were read.
  await app.quit();
  app = await startApp({ dataHome, env: ENV });
  await until('the drafts listed', async () => (await count(app)) === '2');
  await app.script(`document.getElementById('inboxLink').click()`);
  assert.deepEqual(await rows(app), read);

  // Review, then Save: the expense with its receipt, and the Inbox with the other one.
  await app.script(`document.querySelector('.draft .btn-primary').click()`);
  assert.deepEqual(await app.script(`return ['fDate', 'fAmount', 'fVendor'].map((id) => document.getElementById(id).value)`),
    ['2024-05-06', '12.34', 'Acme GmbH']);
  await app.script(`document.querySelector('.form-actions .btn-primary').click()`);
  await until('saved', async () => (await count(app)) === '1');
  const expenses = await app.invoke('list_expenses');
  assert.deepEqual(expenses.value.map((e) => [e.vendor, e.amount]), [['Acme GmbH', 12.34]]);
  const receipts = await app.invoke('list_receipts', { expense_id: expenses.value[0].id });
  assert.deepEqual(receipts.value.map((r) => r.file_name), ['invoice.xml']);

  // The same file again is named as attached; then both drafts are discarded.
  await dropFiles(app, [{ name: 'copy.xml', text: INVOICE }]);
  await until('the copy read', async () => (await count(app)) === '2' && !(await reading(app)), 60000);
  assert.deepEqual((await rows(app))[1], ['copy.xml', '2024-05-06 · $12.34 · Acme GmbH',
    'Already attached to Acme GmbH, 2024-05-06, $12.34']);
  await app.script(`document.querySelectorAll('.draft .btn-primary')[1].click()`);
  assert.equal(await app.script(`return document.getElementById('scanAttached').textContent`),
    'Already attached to Acme GmbH, 2024-05-06, $12.34');
  await shot(app, 'review');
  await app.script(`showInbox()`);
  for (const left of ['1', null]) {
    await app.script(`document.querySelector('.draft .btn-secondary').click()`);
    await until(`${left} left`, async () => (await count(app)) === left);
  }
  assert.deepEqual((await app.invoke('list_drafts')).value, []);
});
