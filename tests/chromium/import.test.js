'use strict';
// Import through the real host in Chromium: the test host's open dialog answers a bank file
// (EXPENSES_LOOPBACK_OPEN_PATH), the page previews it, imports the default selection and reloads.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { startApp } = require('./engine');
const { makeDataHome, dataFolder, until } = require('../e2e/harness');

const BANK = 'Buchungstag;Empfänger;Verwendungszweck;Betrag (EUR)\n' +
  '03.01.2024;Bürobedarf GmbH;Papier;-12,50\n' +
  '04.01.2024;Kunde AG;Rechnung 7;1.000,00\n' +
  '05.01.2024;Bahn;Fahrt;-39,90\n' +
  '06.01.2024;Stored Already;x;-7,00\n' +
  '06.13.2024;Kaputt;x;-1,00\n';

test('Import CSV… previews the chosen file and imports the default selection', async (t) => {
  const dataHome = makeDataHome();
  fs.mkdirSync(dataHome, { recursive: true });
  const csv = path.join(dataHome, 'Kontoauszug.csv');
  fs.writeFileSync(csv, BANK);
  const app = await startApp({ dataHome, env: { EXPENSES_LOOPBACK_OPEN_PATH: csv } });
  t.after(() => app.quit());
  const stored = await app.invoke('save_expense',
    { expense: { expense_date: '2024-01-06', vendor: 'Stored Already', amount: 7 } });
  assert.ok(stored.ok, JSON.stringify(stored));

  await app.driver.findElement(By.css('#moreBtn')).click();
  await app.driver.findElement(By.css('#moreList [data-action=import]')).click();
  const go = await until('the preview', async () => {
    const found = await app.driver.findElements(By.css('#impGo'));
    return found[0];
  });
  assert.equal(await go.getText(), 'Import 2 expenses');
  const lines = await app.script(
    'return Array.from(document.querySelectorAll(".import-row"), (r) => ' +
    'Array.from(r.cells, (c) => c.textContent).join("|"))');
  assert.equal(lines.length, 5);
  assert.equal(lines[0], '|2|2024-01-03|Bürobedarf GmbH|$12.50||');
  assert.equal(lines[4], '|6|bad date “06.13.2024”');

  // A new mapping reads the same file again through the host.
  await app.script(`const s = document.getElementById('impMap_vendor');
    s.value = '2'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await until('the re-preview', async () => /Papier/.test(await app.script(
    'return document.querySelector(".import-row").textContent')));
  await app.script(`const s = document.getElementById('impMap_vendor');
    s.value = '1'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await until('the preview as first', async () => /Bürobedarf/.test(await app.script(
    'return document.querySelector(".import-row").textContent')));

  await app.driver.findElement(By.css('#impGo')).click();
  await until('the toast', async () =>
    (await app.script('return document.getElementById("toast").textContent')) === 'Imported 2, skipped 3');
  assert.equal(await app.script('return views.current'), 'summary');
  const vendors = await app.script('return expenses.map((e) => e.vendor).sort()');
  assert.deepEqual(vendors, ['Bahn', 'Bürobedarf GmbH', 'Stored Already']);
  // The data as it was before the import is kept.
  const backups = fs.readdirSync(path.join(dataFolder(dataHome), 'backups'));
  assert.equal(backups.filter((n) => /^expenses-.*\.db$/.test(n)).length, 1);
});
