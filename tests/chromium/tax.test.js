'use strict';
// Tax and other currencies in Chromium, the engine of WebView2, on the real host: the Tax view
// saving a country's rates and a category's defaults (and a refusal in the host's words), an expense
// paid in another currency at the last rate used, its original amount in the list and the report,
// and the report's tax section on paper, read back with pdftotext and drawn with pdftoppm.
// TAX_SHOTS=<folder> keeps the pages and the PDF's first page there for a look by eye.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { By } = require('selenium-webdriver');
const { startApp, printReport } = require('./engine');
const { makeDataHome, until, typeInto, fieldValue } = require('../e2e/harness');

const value = fieldValue;
const text = (app, css) => app.script('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', css);

function select(app, id, v) {
  return app.script(`const s = document.getElementById(arguments[0]); s.value = arguments[1];
    s.dispatchEvent(new Event('change', { bubbles: true }));`, id, v);
}

async function shot(app, name) {
  if (!process.env.TAX_SHOTS) return;
  fs.mkdirSync(process.env.TAX_SHOTS, { recursive: true });
  await app.screenshot(path.join(process.env.TAX_SHOTS, `chromium-${name}.png`));
}

test('tax and other currencies in Chromium', async (t) => {
  const dataHome = makeDataHome();
  fs.mkdirSync(dataHome, { recursive: true });
  const app = await startApp({ dataHome, env: { LANG: 'en_US.UTF-8' } });
  t.after(() => app.quit());
  await app.invoke('save_business', { business: { name: 'Parvella Bakery', email: '', currency: 'EUR' } });
  await app.script('return loadBusiness()');

  await t.test('the Tax view saves a country\'s rates and a category\'s defaults; a refusal is the host\'s', async () => {
    await app.script(`moreMenu.run('tax')`);
    await until('the presets', () => app.script('return document.querySelectorAll("#taxCountry option").length > 2'));
    assert.equal(await value(app, 'taxCountry'), '');
    await select(app, 'taxCountry', 'CH');
    assert.deepEqual(await app.script('return Array.from(document.querySelectorAll(".tax-set-rate"), (i) => i.value)'),
      ['8.1', '3.8', '2.6', '0']);
    const meals = await app.script(`return Array.from(document.querySelectorAll('.tax-set-cats tbody th'))
      .findIndex((th) => th.textContent === 'Meals')`);
    await select(app, `taxSetCatRate${meals}`, '8.1');
    await typeInto(app, `taxSetCatShare${meals}`, '50');
    await typeInto(app, 'taxSetRate1', '300');
    await app.driver.findElement(By.id('taxSetSave')).click();
    await until('the refusal', async () => (await text(app, '#taxSetProblem')) === 'A tax rate must be from 0 to 100 %');
    assert.deepEqual((await app.invoke('get_tax_settings')).value, { country: null, rates: [], categories: {} });
    await typeInto(app, 'taxSetRate1', '3.8');
    await app.driver.findElement(By.id('taxSetSave')).click();
    await until('the saved toast', async () => (await text(app, '#toast')) === 'Tax settings saved');
    assert.equal(await text(app, '#taxSetProblem'), '');
    assert.deepEqual((await app.invoke('get_tax_settings')).value,
      { country: 'CH', rates: [8.1, 3.8, 2.6, 0], categories: { Meals: { rate: 8.1, deductible: 0.5 } } });
    await shot(app, 'tax-view');
  });

  await t.test('an expense paid in another currency at the last rate used, shown with its original', async () => {
    assert.ok((await app.invoke('save_expense_with_details', {
      expense: { expense_date: '2020-01-02', vendor: 'Earlier', amount: 1 },
      details: { tax: [], original: { amount: 10, currency: 'CHF', rate: 1.05 } },
    })).ok);
    await app.driver.findElement(By.css('.topbar-actions .btn-primary')).click();
    await until('the form', () => value(app, 'taxBase0'));
    await typeInto(app, 'fVendor', 'Hotel Bern');
    await typeInto(app, 'fCat', 'Meals');
    await app.driver.findElement(By.id('currencyOn')).click();
    await typeInto(app, 'fOrigAmount', '120');
    await typeInto(app, 'fOrigCurrency', 'chf');
    await until('the amount at the last rate', async () => (await value(app, 'fAmount')) === '126');
    assert.equal(await value(app, 'fOrigCurrency'), 'CHF');
    assert.equal(await value(app, 'fRate'), '1.05');
    await until('the line following the amount', async () => (await value(app, 'taxTax0')) === '9.44');
    assert.equal(await text(app, '#taxSum'), 'The tax lines add up to the amount');
    await shot(app, 'form-foreign');
    await app.driver.findElement(By.css('.form-actions .btn-primary')).click();
    await until('the saved toast', async () => (await text(app, '#toast')) === 'Expense saved');

    const saved = (await app.invoke('list_expenses')).value.find((e) => e.vendor === 'Hotel Bern');
    assert.equal(saved.amount, 126);
    assert.deepEqual((await app.invoke('get_expense_details', { id: saved.id })).value,
      { tax: [{ rate: 8.1, net: 116.56, tax: 9.44 }], deductible: null, original: { amount: 120, currency: 'CHF', rate: 1.05 } });
    await until('the row with its original', async () =>
      (await text(app, `#itemRow${saved.id} .original-mark`)) === 'CHF 120.00');
    assert.equal(await text(app, `#itemRow${saved.id} .item__amt`), '€126.00CHF 120.00');
  });

  await t.test('the report\'s tax section on the screen and on paper', async () => {
    await app.script(`views.show('report')`);
    await until('the report\'s tax', () => app.script('return !!document.getElementById("repTax")'));
    const rows = await app.script(`return Array.from(document.querySelectorAll('#repTax tbody tr, #repTax tfoot tr'),
      (tr) => Array.from(tr.children, (c) => c.textContent))`);
    assert.deepEqual(rows, [
      ['8.1 %', '€116.56', '€9.44', '€126.00', '€4.72', '1'],
      ['Total', '€116.56', '€9.44', '€126.00', '€4.72', ''],
      ['No tax recorded', '', '', '€0.00', '', '0'],
    ]);
    assert.equal(await text(app, '.report-list tbody .num'), '€126.00CHF 120.00');
    await shot(app, 'report');

    const pdf = await printReport(app, { width: 21.0, height: 29.7 });
    const file = path.join(dataHome, 'report.pdf');
    fs.writeFileSync(file, pdf);
    const page1 = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-layout', file, '-']).toString();
    assert.match(page1, /TAX/i);
    assert.match(page1, /8\.1 %\s+€116\.56\s+€9\.44\s+€126\.00\s+€4\.72\s+1/);
    assert.match(page1, /No tax recorded\s+€0\.00\s+0/);
    const all = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    assert.match(all, /Hotel Bern.*€126\.00 CHF 120\.00/);
    // Drawn, for the eye and for a page that is not blank where the section stands.
    const png = path.join(process.env.TAX_SHOTS || dataHome, 'chromium-report-pdf');
    execFileSync('pdftoppm', ['-r', '60', '-f', '1', '-l', '1', '-png', '-singlefile', file, png]);
    assert.ok(fs.statSync(png + '.png').size > 1000);
  });
});
