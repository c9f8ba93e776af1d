'use strict';
// The Tax view and the Report's tax section: a country's rates, rates added, renamed and removed
// (a category keeping its renamed rate), each category's default rate and deductible share saved as
// the host takes them, "no tax tracking", refusals in the host's words, and the report's tax by rate.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const PRESETS = [{ country: 'DE', name: 'Germany', tax: 'VAT', rates: [19, 7, 0] }, { country: 'CH', name: 'Switzerland', tax: 'VAT', rates: [8.1, 3.8, 2.6, 0] }];
const OFF = { country: null, rates: [], categories: {} };

async function taxViewPage(settings = OFF, saveTaxSettings) {
  let stored = settings;
  const saved = [];
  const p = await loadPage({
    expenses: [item(1, { category: ' Travel ' })],
    handlers: {
      tax_presets: () => PRESETS,
      get_tax_settings: () => stored,
      save_tax_settings: (a) => {
        saved.push(a.settings);
        if (saveTaxSettings) saveTaxSettings(a.settings);
        stored = a.settings;
        return null;
      },
    },
  });
  p.saved = saved;
  p.eval("moreMenu.run('tax')");
  await p.settle();
  return p;
}

function set(p, selector, value, kind = 'change') {
  const input = p.$(selector);
  input.value = value;
  input.dispatchEvent(new p.window.Event(kind, { bubbles: true }));
}
const rateRow = (p, name) => p.$$('.tax-set-cats tbody tr').findIndex((tr) => tr.querySelector('th').textContent === name);

test('no tax tracking by default; a country brings its rates, and categories get a rate and a share', async () => {
  const p = await taxViewPage();
  assert.equal(p.text('#mainArea h2'), 'Tax');
  assert.equal(p.$('#taxCountry').value, '');
  assert.equal(p.text('.tax-settings .report-note'), 'Expenses are recorded without tax lines.');
  assert.deepEqual(p.$$('#taxCountry option').map((o) => o.textContent),
    ['No tax tracking', 'My own rates', 'Germany (VAT)', 'Switzerland (VAT)']);
  set(p, '#taxCountry', 'DE');
  assert.deepEqual(p.$$('.tax-set-rate').map((i) => i.value), ['19', '7', '0']);
  assert.ok(rateRow(p, 'Travel') >= 0, 'a category in use is offered, without its spaces');
  const meals = rateRow(p, 'Meals');
  set(p, `#taxSetCatRate${meals}`, '7');
  set(p, `#taxSetCatShare${meals}`, '70', 'input');
  p.$('#taxSetSave').click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.saved)),
    [{ country: 'DE', rates: [19, 7, 0], categories: { Meals: { rate: 7, deductible: 0.7 } } }]);
  assert.equal(p.toast(), 'Tax settings saved');
  assert.deepEqual(JSON.parse(JSON.stringify(p.eval('taxSettings'))), JSON.parse(JSON.stringify(p.saved[0])),
    'the form uses them at once');

  set(p, '#taxCountry', '');
  p.$('#taxSetSave').click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.saved[1])), OFF);
});

test('rates added, renamed and removed; a category follows its renamed rate and loses a removed one', async () => {
  const p = await taxViewPage({ country: null, rates: [8, 2], categories: { Meals: { rate: 2, deductible: null }, Rent: { rate: 8, deductible: 0 } } });
  assert.equal(p.$('#taxCountry').value, 'own', 'rates without a country are the user\'s own');
  p.$('#taxSetRate1').focus();
  for (const typed of ['', '2', '2.', '2.5']) set(p, '#taxSetRate1', typed, 'input');
  set(p, '#taxSetRate1', '2.5');
  assert.equal(p.document.activeElement, p.$('#taxSetRate1'), 'the view is not drawn again under the typing');
  assert.deepEqual(p.$$(`#taxSetCatRate${rateRow(p, 'Meals')} option`).map((o) => o.value), ['', '8', '2.5'],
    'the categories\' choices follow the rates');
  p.$('#taxSetAdd').click();
  assert.equal(p.document.activeElement, p.$('#taxSetRate2'));
  set(p, '#taxSetRate2', '0', 'input');
  p.$('[data-remove="0"]').click();
  assert.equal(p.document.activeElement, p.$('#taxSetRate0'));
  p.$('#taxSetSave').click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.saved)), [{ country: null, rates: [2.5, 0],
    categories: { Meals: { rate: 2.5, deductible: null }, Rent: { rate: null, deductible: 0 } } }]);
});

test('refusals: the host\'s text, and the page\'s for a share in percent; nothing is taken as saved', async () => {
  const p = await taxViewPage({ country: 'DE', rates: [19, 7, 0], categories: {} }, (s) => {
    if (s.rates.some((r) => r > 100)) throw 'A tax rate must be from 0 to 100 %';
  });
  set(p, '#taxSetRate0', '190', 'input');
  p.$('#taxSetSave').click();
  await p.settle();
  assert.equal(p.text('#taxSetProblem'), 'A tax rate must be from 0 to 100 %');
  assert.deepEqual(JSON.parse(JSON.stringify(p.eval('taxSettings.rates'))), [19, 7, 0]);
  set(p, '#taxSetRate0', '19', 'input');
  set(p, '#taxSetCatShare0', '101', 'input');
  p.$('#taxSetSave').click();
  await p.settle();
  assert.equal(p.text('#taxSetProblem'), 'The deductible share must be from 0 to 100 %');
  assert.equal(p.saved.length, 1, 'the share is refused before the host is asked');
});

test('the report\'s tax section: by rate, the total and the expenses with no tax recorded, shown only with tax', async () => {
  const report = { from: '2026-03-01', to: '2026-03-31', business: { name: 'B' }, total: 0, count: 0, categories: [],
    payment_methods: [], months: [], vendors: [], expenses: [] };
  const tax = { by_rate: [{ rate: 19, net: 100, tax: 19, gross: 119, deductible_tax: 13.3, count: 1 },
    { rate: 7, net: 100, tax: 7, gross: 107, deductible_tax: 7, count: 2 }],
  total: { net: 200, tax: 26, gross: 226, deductible_tax: 20.3 }, untaxed: { count: 3, gross: 45.5 } };
  const cases = [
    ['lines, tax tracking off', OFF, tax, true],
    ['tracking on, no lines', { country: 'DE', rates: [19], categories: {} }, { by_rate: [], total: tax.total, untaxed: tax.untaxed }, true],
    ['neither', OFF, { by_rate: [], total: { net: 0, tax: 0, gross: 0, deductible_tax: 0 }, untaxed: tax.untaxed }, false],
  ];
  for (const [name, settings, answer, shown] of cases) {
    const p = await loadPage({ now: '2026-03-15T12:00:00Z', taxSettings: settings,
      handlers: { report: () => report, tax_report: () => answer } });
    p.eval("moreMenu.run('report')");
    await p.settle();
    assert.equal(!!p.$('#repTax'), shown, name);
    if (!shown) continue;
    const rows = p.$$('#repTax tr').map((tr) => Array.from(tr.children).map((c) => c.textContent));
    if (answer.by_rate.length) {
      assert.deepEqual(rows, [
        ['Rate', 'Net', 'Tax', 'Gross', 'Deductible tax', 'Expenses'],
        ['19 %', '$100.00', '$19.00', '$119.00', '$13.30', '1'],
        ['7 %', '$100.00', '$7.00', '$107.00', '$7.00', '2'],
        ['Total', '$200.00', '$26.00', '$226.00', '$20.30', ''],
        ['No tax recorded', '', '', '$45.50', '', '3'],
      ], name);
    } else {
      assert.deepEqual(rows[1], ['No tax lines in this period'], name);
    }
  }
});
