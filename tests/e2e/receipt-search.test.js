'use strict';
// Typing a word that is only on a receipt finds its expense in the window: the e-invoice attached
// through the bridge keeps its text, the search box asks the host once the typing pauses, and the
// row it found says "in receipt"; a row the box matches by its vendor shows no such note.
// PAGE_SHOTS=<folder> keeps a screenshot of the found rows there.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { startApp, until, painted } = require('./harness');

const INVOICE = `<?xml version="1.0" encoding="UTF-8"?>
<Invoice>
  <cbc:ID>INV-7</cbc:ID><cbc:IssueDate>2024-05-06</cbc:IssueDate>
  <cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Zeeland Koffiebranderij</cbc:Name></cac:PartyName></cac:Party></cac:AccountingSupplierParty>
  <cac:InvoiceLine><cac:Item><cbc:Name>Espresso bonen 1 kg</cbc:Name></cac:Item></cac:InvoiceLine>
  <cac:LegalMonetaryTotal><cbc:TaxInclusiveAmount currencyID="EUR">24.20</cbc:TaxInclusiveAmount></cac:LegalMonetaryTotal>
</Invoice>
`;

const rows = (app) => app.script(`return Array.from(document.querySelectorAll('#itemList .item'), (r) =>
  [r.querySelector('.item__vendor').textContent, (r.querySelector('.receipt-found') || { textContent: '' }).textContent])`);

test('a word on a receipt finds its expense', async (t) => {
  const app = await startApp({ env: { LANG: 'en_US.UTF-8' } });
  t.after(() => app.quit());

  const saved = [];
  for (const vendor of ['Office Depot', 'Bonen & Co', 'Corner Deli']) {
    const res = await app.invoke('save_expense', { expense: { vendor, amount: 12.5, expense_date: '2024-05-06' } });
    assert.ok(res.ok, JSON.stringify(res));
    saved.push(res.value);
  }
  const attached = await app.invoke('add_receipt',
    { expense_id: saved[0], name: 'invoice.xml', data_base64: Buffer.from(INVOICE).toString('base64') });
  assert.ok(attached.ok, JSON.stringify(attached));
  await app.script(`loadReceiptMarks(); loadList();
    document.getElementById('periodFilter').value = 'all';
    document.getElementById('periodFilter').dispatchEvent(new Event('change'));`);
  await until('the three rows', async () => (await rows(app)).length === 3);

  await app.driver.findElement(By.css('#searchInput')).sendKeys('BONEN');
  await until('the receipt\'s row', async () => (await rows(app)).length === 2);
  assert.deepEqual(await rows(app), [['Bonen & Co', ''], ['Office Depot', 'in receipt']]);
  if (process.env.PAGE_SHOTS) {
    fs.mkdirSync(process.env.PAGE_SHOTS, { recursive: true });
    await painted(app);
    await app.screenshot(path.join(process.env.PAGE_SHOTS, 'search-in-receipt.png'));
  }

  await app.driver.findElement(By.css('#searchInput')).sendKeys(' koffie');
  await until('the receipt\'s row alone', async () => JSON.stringify(await rows(app)) ===
    JSON.stringify([['Office Depot', 'in receipt']]));
});
