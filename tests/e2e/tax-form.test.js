'use strict';
// An expense with two tax rates typed into the form in the real window: each line worked out by
// the host as it is typed, the lines said not to add up until they do, the save storing them to the
// cent, and the period's tax report from them, on the screen and (in WebKitGTK) on paper.
// TAX_SHOTS=<folder> keeps screenshots of the form, the Tax view and the report (and the PDF's
// first page) there for a look by eye.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { By } = require('selenium-webdriver');
const { startApp, until, painted, engineName, typeInto, fieldValue } = require('./harness');

const ENV = { LANG: 'en_US.UTF-8' };

async function shot(app, name) {
  if (!process.env.TAX_SHOTS) return;
  fs.mkdirSync(process.env.TAX_SHOTS, { recursive: true });
  await painted(app);
  await app.screenshot(path.join(process.env.TAX_SHOTS, `${engineName()}-${name}.png`));
}

const value = fieldValue;
const text = (app, id) => app.script('const e = document.getElementById(arguments[0]); return e ? e.textContent : null', id);

test('a form with two rates adds up to the cent and reports by rate', async (t) => {
  const app = await startApp({ env: ENV });
  t.after(() => app.quit());
  const settings = { country: 'DE', rates: [19, 7, 0], categories: { Meals: { rate: 19, deductible: 0.7 } } };
  assert.deepEqual(await app.invoke('save_tax_settings', { settings }), { ok: true, value: null });
  await app.script('return loadTaxSettings()');

  await app.driver.findElement(By.css('.topbar-actions .btn-primary')).click();
  await until('the form with its tax line', () => value(app, 'taxBase0'));
  await typeInto(app, 'fVendor', 'Gasthaus Linde');
  await typeInto(app, 'fCat', 'Meals');
  await typeInto(app, 'fAmount', '226');
  await until('the line following the amount', async () => (await value(app, 'taxTax0')) === '36.08');
  assert.equal(await value(app, 'taxBase0'), '226.00');

  await app.driver.findElement(By.id('taxAdd')).click();
  await app.script(`const s = document.getElementById('taxRate1'); s.value = '7';
    s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await typeInto(app, 'taxBase1', '107');
  await until('the second line', async () => (await value(app, 'taxTax1')) === '7.00');
  assert.equal(await text(app, 'taxSum'), 'The tax lines add up to 333.00, not to the amount 226.00');
  await app.driver.findElement(By.css('.form-actions .btn-primary')).click();
  await until('the refusal before saving', async () =>
    (await text(app, 'toast')) === 'The tax lines add up to 333.00, not to the amount 226.00');
  assert.deepEqual((await app.invoke('list_expenses')).value, [], 'nothing saved');

  await typeInto(app, 'taxBase0', '119');
  await until('the lines adding up', async () => (await text(app, 'taxSum')) === 'The tax lines add up to the amount');
  assert.equal(await value(app, 'taxTax0'), '19.00');
  await shot(app, 'form-two-rates');
  await app.driver.findElement(By.css('.form-actions .btn-primary')).click();
  await until('the saved toast', async () => (await text(app, 'toast')) === 'Expense saved');

  const [saved] = (await app.invoke('list_expenses')).value;
  assert.equal(saved.amount, 226);
  assert.deepEqual((await app.invoke('get_expense_details', { id: saved.id })).value,
    { tax: [{ rate: 19, net: 100, tax: 19 }, { rate: 7, net: 100, tax: 7 }], deductible: null, original: null });
  const day = saved.expense_date;
  assert.deepEqual((await app.invoke('tax_report', { from: day, to: day })).value, {
    by_rate: [{ rate: 19, net: 100, tax: 19, gross: 119, deductible_tax: 13.3, count: 1 },
      { rate: 7, net: 100, tax: 7, gross: 107, deductible_tax: 4.9, count: 1 }],
    total: { net: 200, tax: 26, gross: 226, deductible_tax: 18.2 }, untaxed: { count: 0, gross: 0 },
  });

  // Opened again, the form shows the lines as stored.
  await app.driver.findElement(By.css('#itemList .item')).click();
  await until('the stored lines', async () => (await value(app, 'taxBase1')) === '107.00');
  assert.equal(await value(app, 'taxTax0'), '19.00');

  await app.script(`views.show('report')`);
  await until('the report\'s tax', () => app.script('return !!document.getElementById("repTax")'));
  assert.deepEqual(await app.script(`return Array.from(document.querySelectorAll('#repTax tbody tr, #repTax tfoot tr'),
    (tr) => Array.from(tr.children, (c) => c.textContent))`), [
    ['19 %', '$100.00', '$19.00', '$119.00', '$13.30', '1'],
    ['7 %', '$100.00', '$7.00', '$107.00', '$4.90', '1'],
    ['Total', '$200.00', '$26.00', '$226.00', '$18.20', ''],
    ['No tax recorded', '', '', '$0.00', '', '0'],
  ]);
  await shot(app, 'report-tax');
  // On paper through WebKitGTK's print operation (Chromium's is tests/chromium/tax.test.js).
  if (engineName() === 'webkitgtk') {
    const file = path.join(app.dataHome, 'report.pdf');
    await app.script(`document.getElementById('repSave').click()`);
    await app.saveDialog(file);
    await until('the saved toast', async () => (await text(app, 'toast')) === 'Saved the report as ' + file);
    const page1 = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-layout', file, '-']).toString();
    assert.match(page1, /19 %\s+\$100\.00\s+\$19\.00\s+\$119\.00\s+\$13\.30\s+1/, page1);
    assert.match(page1, /Total\s+\$200\.00\s+\$26\.00\s+\$226\.00\s+\$18\.20/, page1);
    assert.match(page1, /No tax recorded\s+\$0\.00\s+0/, page1);
    const png = path.join(process.env.TAX_SHOTS || app.dataHome, 'webkitgtk-report-pdf');
    execFileSync('pdftoppm', ['-r', '60', '-f', '1', '-l', '1', '-png', '-singlefile', file, png]);
  }
  await app.script(`moreMenu.run('tax')`);
  await until('the Tax view', async () => (await value(app, 'taxCountry')) === 'DE');
  await shot(app, 'tax-view');
});
