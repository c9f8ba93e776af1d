'use strict';
// The expense form's tax lines and other currency: the form unchanged without tax tracking, lines
// prefilled from the category and worked out by the host, a tax typed to match the receipt, lines
// that must add up to the amount (said before saving), the deductible share, an amount that follows
// the original at its rate, the rate suggested from the last one, a stored expense's details, a
// scan's tax lines and currency, and the original amount in the list.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const DE = { country: 'DE', rates: [19, 7, 0], categories: { Meals: { rate: 7, deductible: 0.7 }, Books: { rate: null, deductible: 0.5 } } };

// The host's arithmetic in whole cents, as the tests' stand-in for compute_tax_line and convert_amount.
const half = (n, d) => Math.sign(n) * Math.floor((Math.abs(n) * 2 + d) / (2 * d));
function computeTaxLine(a) {
  const r = Math.round(a.rate * 10000);
  if (a.rate > 100) throw 'A tax rate must be from 0 to 100 %';
  if ('net' in a) {
    const net = Math.round(a.net * 100);
    return { rate: a.rate, net: net / 100, tax: half(net * r, 1000000) / 100 };
  }
  const gross = Math.round(a.gross * 100);
  const net = half(gross * 1000000, 1000000 + r);
  return { rate: a.rate, net: net / 100, tax: (gross - net) / 100 };
}
const convertAmount = (a) => {
  if (!(a.rate > 0)) throw 'The rate of exchange must be greater than 0';
  return half(Math.round(a.amount * 10000) * Math.round(a.rate * 1e8), 1e10) / 100;
};

async function taxPage(options = {}) {
  const saved = [];
  const p = await loadPage({
    now: '2026-03-15T12:00:00Z',
    expenses: [item(7, { expense_date: '2026-03-03', vendor: 'Zürich Hotel', amount: 126 })],
    taxSettings: options.taxSettings || DE,
    detailMarks: options.detailMarks,
    handlers: Object.assign({
      compute_tax_line: computeTaxLine,
      convert_amount: convertAmount,
      last_exchange_rate: (a) => (a.currency === 'CHF' ? 1.05 : null),
      save_expense: (a) => { saved.push(['plain', a.expense]); return 7; },
      save_expense_with_details: (a) => { saved.push(['details', a.expense, a.details]); return 8; },
      get_expense: () => ({ id: 7, expense_date: '2026-03-03', category: 'Travel', vendor: 'Zürich Hotel', amount: 126,
        payment_method: '', notes: '' }),
    }, options.handlers),
  });
  p.saved = saved;
  return p;
}

function type(p, selector, value) {
  const input = p.$(selector);
  input.value = value;
  input.dispatchEvent(new p.window.Event('input', { bubbles: true }));
}
function choose(p, selector, value) {
  const select = p.$(selector);
  select.value = value;
  select.dispatchEvent(new p.window.Event('change', { bubbles: true }));
}
async function settle(p) { await p.settle(); await p.settle(); }
const lines = (p) => p.$$('#taxLines tr').map((tr) =>
  [tr.querySelector('.tax-rate').value, tr.querySelector('.tax-base').value, tr.querySelector('.tax-tax').value]);
async function save(p) {
  p.$('.form-actions .btn-primary').click();
  await settle(p);
}

test('without tax tracking and another currency the form has no part of either, and saves as before', async () => {
  const p = await taxPage({ taxSettings: { country: null, rates: [], categories: {} } });
  p.window.newExpense();
  assert.equal(p.$('#taxBox'), null);
  assert.equal(p.$('#currencyBox'), null);
  assert.equal(p.$('#taxParts').innerHTML, '');
  assert.equal(p.$('#currencyOn').textContent, 'Another currency…');
  type(p, '#fAmount', '12.5');
  p.calls.length = 0;
  await save(p);
  assert.deepEqual(p.saved.map((s) => s[0]), ['plain']);
  assert.deepEqual(p.commandsSent(), ['save_expense', 'list_expenses'], 'the original amounts are not read again');
  assert.equal(p.toast(), 'Expense saved');
});

test('a new expense starts with one line at the category\'s rate that follows the amount, worked out by the host', async () => {
  const p = await taxPage();
  p.window.newExpense();
  assert.deepEqual(lines(p), [['19', '0.00', '0.00']], 'no category: the first rate');
  p.calls.length = 0;
  type(p, '#fAmount', '119');
  await settle(p);
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls)), [['compute_tax_line', { rate: 19, gross: 119 }]]);
  assert.deepEqual(lines(p), [['19', '119.00', '19.00']]);
  assert.equal(p.text('#taxSum'), 'The tax lines add up to the amount');
  type(p, '#fCat', 'Meals');
  await settle(p);
  assert.deepEqual(lines(p), [['7', '119.00', '7.79']], 'the category\'s default rate');
  assert.equal(p.$('#taxDeductible').placeholder, 'category: 70');
  type(p, '#fCat', 'Books');
  await settle(p);
  assert.deepEqual(lines(p), [['7', '119.00', '7.79']], 'a category without a rate keeps the line\'s');
  assert.equal(p.$('#taxDeductible').placeholder, 'category: 50');
});

test('two rates: the lines must add up to the amount before the save is tried', async () => {
  const p = await taxPage();
  p.window.newExpense();
  type(p, '#fAmount', '226');
  await settle(p);
  p.$('#taxAdd').click();
  choose(p, '#taxRate1', '7');
  type(p, '#taxBase1', '107');
  await settle(p);
  assert.deepEqual(lines(p), [['19', '226.00', '36.08'], ['7', '107', '7.00']], 'what is typed stays as typed');
  assert.equal(p.text('#taxSum'), 'The tax lines add up to 333.00, not to the amount 226.00');
  assert.ok(p.$('#taxSum').classList.contains('tax-sum--off'));
  await save(p);
  assert.equal(p.toast(), 'The tax lines add up to 333.00, not to the amount 226.00');
  assert.deepEqual(p.saved, [], 'nothing sent');

  type(p, '#taxBase0', '119');
  await settle(p);
  assert.equal(p.text('#taxSum'), 'The tax lines add up to the amount');
  p.calls.length = 0;
  await save(p);
  assert.deepEqual(p.commandsSent(), ['save_expense_with_details', 'expense_detail_marks', 'list_expenses'],
    'saved with details: the original amounts are read again with the list');
  assert.deepEqual(JSON.parse(JSON.stringify(p.saved)), [['details',
    { id: 0, expense_date: '2026-03-15', amount: 226, category: '', vendor: '', payment_method: '', notes: '' },
    { tax: [{ rate: 19, net: 100, tax: 19 }, { rate: 7, net: 100, tax: 7 }], deductible: null, original: null }]]);
  assert.equal(p.toast(), 'Expense saved');
});

test('a save right after typing waits for the host\'s line before it checks the sum', async () => {
  const p = await taxPage();
  p.window.newExpense();
  type(p, '#fAmount', '119');
  await save(p);
  assert.equal(p.toast(), 'Expense saved');
  assert.deepEqual(JSON.parse(JSON.stringify(p.saved[0][2].tax)), [{ rate: 19, net: 100, tax: 19 }]);
});

test('the tax typed from the receipt, in either mode of entry, and a removed line', async () => {
  const cases = [
    // [mode, base typed, tax typed, the line saved]
    ['gross', '119', '18.99', { rate: 19, net: 100.01, tax: 18.99 }],
    ['net', '100', '19.01', { rate: 19, net: 100, tax: 19.01 }],
  ];
  for (const [mode, base, tax, want] of cases) {
    const p = await taxPage();
    p.window.newExpense();
    choose(p, '#taxEntry', mode);
    assert.equal(p.text('#taxBaseHead'), mode === 'gross' ? 'Gross' : 'Net', mode);
    type(p, '#taxBase0', base);
    await settle(p);
    type(p, '#taxTax0', tax);
    await settle(p);
    type(p, '#fAmount', String(Math.round((want.net + want.tax) * 100) / 100));
    await settle(p);
    assert.equal(p.$('#taxTax0').value, tax, `${mode}: a typed line does not follow the amount`);
    await save(p);
    assert.deepEqual(JSON.parse(JSON.stringify(p.saved[0][2].tax)), [want], mode);
  }
  const p = await taxPage();
  p.window.newExpense();
  p.$('#taxAdd').click();
  p.$('#taxRemove0').click();
  assert.deepEqual(lines(p), [['19', '0.00', '0.00']]);
  p.$('#taxRemove0').click();
  assert.deepEqual(lines(p), []);
  assert.equal(p.document.activeElement, p.$('#taxAdd'));
  type(p, '#fAmount', '5');
  await save(p);
  assert.deepEqual(p.saved.map((s) => s[0]), ['plain'], 'no lines, no share, no currency: no details');
});

test('refusals: the host\'s words for a line and a save, the page\'s for a share in percent', async () => {
  const p = await taxPage({ handlers: { save_expense_with_details: () => { throw 'Cannot save the expense: it no longer exists'; } } });
  p.window.newExpense();
  p.eval('taxSettings.rates.push(150)');
  p.window.newExpense();
  choose(p, '#taxRate0', '150');
  type(p, '#taxBase0', '10');
  await settle(p);
  assert.equal(p.text('#taxSum'), 'A tax rate must be from 0 to 100 %');

  const q = await taxPage({ handlers: { save_expense_with_details: () => { throw 'Cannot save the expense: it no longer exists'; } } });
  q.window.newExpense();
  type(q, '#fAmount', '119');
  await settle(q);
  for (const [share, toast] of [['150', 'The deductible share must be from 0 to 100 %'], ['-1', 'The deductible share must be from 0 to 100 %'],
    ['70', 'Cannot save the expense: it no longer exists']]) {
    type(q, '#taxDeductible', share);
    await save(q);
    assert.equal(q.toast(), toast, share);
  }
  assert.equal(q.$('#fAmount').value, '119', 'the form stays as typed');
});

test('another currency: the amount is the host\'s conversion, the rate the last one used', async () => {
  const p = await taxPage({ taxSettings: { country: null, rates: [], categories: {} } });
  p.window.newExpense();
  p.$('#currencyOn').click();
  assert.equal(p.$('#currencyOn'), null);
  assert.equal(p.document.activeElement, p.$('#fOrigAmount'));
  assert.ok(p.$('#fAmount').readOnly);
  type(p, '#fOrigAmount', '120');
  p.calls.length = 0;
  type(p, '#fOrigCurrency', 'chf');
  await settle(p);
  assert.equal(p.$('#fOrigCurrency').value, 'CHF');
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls.filter((c) => c[0] === 'last_exchange_rate'))),
    [['last_exchange_rate', { currency: 'CHF' }]]);
  assert.equal(p.$('#fRate').value, '1.05');
  assert.equal(p.$('#fAmount').value, '126');
  assert.equal(p.text('#currencyNote'), 'The last rate used for CHF: CHF 120 × 1.05 = $126.00');
  type(p, '#fRate', '0.92345');
  type(p, '#fOrigAmount', '100');
  await settle(p);
  assert.equal(p.$('#fAmount').value, '92.35', 'rounded by the host');
  assert.equal(p.text('#currencyNote'), 'CHF 100 × 0.92345 = $92.35', 'a typed rate is no longer the suggestion');
  type(p, '#fOrigCurrency', 'GBP');
  await settle(p);
  assert.equal(p.$('#fRate').value, '0.92345', 'a typed rate is not replaced');
  type(p, '#fRate', '0');
  await settle(p);
  assert.equal(p.text('#currencyNote'), 'The rate of exchange must be greater than 0');
  type(p, '#fRate', '1.2');
  await settle(p);
  await save(p);
  assert.deepEqual(JSON.parse(JSON.stringify(p.saved[0][2])),
    { tax: [], deductible: null, original: { amount: 100, currency: 'GBP', rate: 1.2 } });
  assert.equal(p.saved[0][1].amount, 120);

  const q = await taxPage({ taxSettings: { country: null, rates: [], categories: {} } });
  q.window.newExpense();
  q.$('#currencyOn').click();
  type(q, '#fOrigCurrency', 'EUR');
  await settle(q);
  assert.equal(q.$('#fRate').value, '', 'no rate used yet');
  q.$('#currencyOff').click();
  assert.equal(q.$('#currencyBox'), null);
  assert.equal(q.$('#fAmount').readOnly, false);
  assert.ok(q.$('#currencyOn'));
});

test('a stored expense opens with its details and saves them again; lines taken away are saved as none', async () => {
  const stored = { tax: [{ rate: 8.1, net: 116.56, tax: 9.44 }], deductible: 0.5, original: { amount: 120, currency: 'CHF', rate: 1.05 } };
  const p = await taxPage({ handlers: { get_expense_details: (a) => (a.id === 7 ? stored : null) } });
  p.$('.item').click();
  await settle(p);
  assert.deepEqual(lines(p), [['8.1', '126.00', '9.44']], 'a rate not among the settings is kept');
  assert.equal(p.$('#taxDeductible').value, '50');
  assert.deepEqual(['fOrigAmount', 'fOrigCurrency', 'fRate'].map((id) => p.$(`#${id}`).value), ['120', 'CHF', '1.05']);
  assert.equal(p.$('#currencyOn'), null);
  await save(p);
  assert.deepEqual(JSON.parse(JSON.stringify(p.saved[0][2])), stored);
  assert.equal(p.saved[0][1].id, 7);

  p.$('.item').click();
  await settle(p);
  p.$('#taxRemove0').click();
  type(p, '#taxDeductible', '');
  p.$('#currencyOff').click();
  await save(p);
  assert.deepEqual(JSON.parse(JSON.stringify(p.saved[1][2])), { tax: [], deductible: null, original: null });

  // Tax tracking turned off since: the stored share stays in view and is saved again.
  const share = await taxPage({ taxSettings: { country: null, rates: [], categories: {} },
    handlers: { get_expense_details: () => ({ tax: [], deductible: 0.5, original: null }) } });
  share.$('.item').click();
  await settle(share);
  assert.equal(share.$('#taxDeductible').value, '50');
  await save(share);
  assert.deepEqual(JSON.parse(JSON.stringify(share.saved[0][2])), { tax: [], deductible: 0.5, original: null });

  const q = await taxPage({ handlers: { get_expense_details: () => { throw 'database is locked'; } } });
  q.$('.item').click();
  await settle(q);
  assert.equal(q.toast(), 'Could not open expense');
  assert.equal(q.text('#mainArea h2'), 'Expense summary');
});

test('a scan fills the tax lines and the foreign amount where nothing was typed, marking doubtful readings', async () => {
  const reading = { fields: { expense_date: '2026-03-02', amount: 120, vendor: 'Hotel', currency: 'CHF',
    tax: [{ rate: 8.1, net: 111.01, tax: 8.99 }] }, confidence: { expense_date: 1, amount: 1, vendor: 1, currency: 0.5, tax: 0.4 },
  source: 'ocr', text: '' };
  const p = await taxPage({ handlers: { scan_receipt: () => reading } });
  p.window.newExpense();
  p.$('#scanBtn').click();
  await settle(p);
  await settle(p);
  assert.deepEqual(['fOrigAmount', 'fOrigCurrency', 'fRate', 'fAmount'].map((id) => p.$(`#${id}`).value), ['120', 'CHF', '1.05', '126']);
  assert.deepEqual(lines(p), [['8.1', '126.00', '9.44']], 'the lines converted at the rate');
  assert.equal(p.text('#taxSum'), 'The tax lines add up to the amount');
  assert.deepEqual(p.$$('.scan-unsure').map((i) => i.id), ['fOrigCurrency', 'taxTax0']);
  type(p, '#fOrigCurrency', 'CHF');
  assert.deepEqual(p.$$('.scan-unsure').map((i) => i.id), ['taxTax0'], 'typing takes the mark away');

  // Typed first: the amount in the business currency and a line of one's own stay.
  const q = await taxPage({ handlers: { scan_receipt: () => reading } });
  q.window.newExpense();
  type(q, '#fAmount', '130');
  await settle(q);
  type(q, '#taxTax0', '20');
  q.$('#scanBtn').click();
  await settle(q);
  await settle(q);
  assert.equal(q.$('#currencyBox'), null);
  assert.equal(q.$('#fAmount').value, '130');
  assert.deepEqual(lines(q), [['19', '130.00', '20']]);

  // In the business currency the lines come as read, and the amount stays the scanned one.
  const own = JSON.parse(JSON.stringify(reading));
  own.fields.currency = 'USD';
  own.confidence.tax = 1;
  const r = await taxPage({ handlers: { scan_receipt: () => own } });
  r.window.newExpense();
  r.$('#scanBtn').click();
  await settle(r);
  await settle(r);
  assert.equal(r.$('#currencyBox'), null);
  assert.deepEqual(lines(r), [['8.1', '120.00', '8.99']]);
  assert.deepEqual(r.$$('.scan-unsure').map((i) => i.id), []);
});

test('an Inbox draft read in another currency is reviewed as that currency, with its tax lines', async () => {
  const draft = { id: 3, file_name: 'bon.png', media_type: 'image/png', scanned: true, error: null, already_attached: null,
    fields: { expense_date: '2026-03-02', amount: 120, vendor: 'Hotel', currency: 'CHF',
      tax: [{ rate: 8.1, net: 111.01, tax: 8.99 }] },
    confidence: { expense_date: 1, amount: 1, vendor: 1, currency: 1, tax: 1 }, source: 'ocr' };
  const p = await taxPage({ handlers: { list_drafts: () => [draft] } });
  p.window.showInbox();
  p.$('#draft3 .btn-primary').click();
  await settle(p);
  await settle(p);
  assert.deepEqual(['fOrigAmount', 'fOrigCurrency', 'fRate', 'fAmount'].map((id) => p.$(`#${id}`).value), ['120', 'CHF', '1.05', '126']);
  assert.deepEqual(lines(p), [['8.1', '126.00', '9.44']]);
});

test('the list shows the original amount under the converted one, from one answer for all rows', async () => {
  const p = await taxPage({ detailMarks: { 7: { currency: 'CHF', amount: 120 } } });
  assert.equal(p.text('#itemRow7 .item__amt'), '$126.00CHF 120.00');
  assert.equal(p.text('#itemRow7 .original-mark'), 'CHF 120.00');
  assert.equal(p.commandsSent().filter((c) => c === 'expense_detail_marks').length, 1);
});
