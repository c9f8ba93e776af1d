'use strict';
// The import preview: the default selection, re-previews on a new mapping or date order, paging
// over long files, the button's count, and what importing leaves behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./load-page');

const MAPPING = { date: 0, vendor: 1, amount: 2, debit: null, credit: null, fee: null, direction: null,
  category: null, payment_method: null, notes: 3 };

function expense(date, vendor, amount, notes = '') {
  return { expense_date: date, category: '', vendor, amount, payment_method: '', notes };
}

function row(line, fields) {
  return Object.assign({ line, expense: null, error: null, duplicate: false, income: false, fee: null }, fields);
}

function preview(rows, extra = {}) {
  return Object.assign({ columns: ['Date', 'Payee', 'Amount', 'Memo'], header_line: 1, mapping: MAPPING,
    date_order: null, separator: ',', decimal_mark: '.', encoding: 'UTF-8', own_export: false, rows }, extra);
}

const FIVE = preview([
  row(2, { expense: expense('2024-01-03', 'Office <b>Shop</b>', 12.5) }),
  row(3, { expense: expense('2024-01-04', 'Client', 1000), income: true }),
  row(4, { expense: expense('2024-01-05', 'Rail', 39.9) }),
  row(5, { expense: expense('2024-01-05', 'Rail', 39.9), duplicate: true }),
  row(6, { error: 'bad date “06.13.2024”' }),
]);

async function importPage(answer, handlers = {}) {
  const p = await loadPage({
    handlers: Object.assign({ preview_import: () => answer, import_expenses: (a) => a.expenses.length }, handlers),
  });
  p.$('#moreList [data-action=import]').click();
  await p.settle();
  return p;
}

const boxes = (p) => p.$$('#mainArea .import-check');
const state = (p) => boxes(p).map((b) => (b.disabled ? 'x' : b.checked ? '1' : '0')).join('');

test('Import CSV… opens the dialog and shows every line; income, repeats and bad lines are left out', async () => {
  const p = await importPage(FIVE);
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls.filter((c) => c[0] === 'preview_import'))),
    [['preview_import', {}]]);
  assert.equal(p.eval('views.current'), 'import');
  assert.equal(state(p), '101x0'.replace('x0', '0x'));
  assert.equal(p.text('#impGo'), 'Import 2 expenses');
  assert.equal(p.text('#impCount'), '2 of 5 lines selected');
  assert.equal(p.$$('#mainArea b').length, 0, 'file texts are text, never markup');
  assert.match(p.$$('.import-row')[4].textContent, /bad date “06\.13\.2024”/);
  // Every control has a name a screen reader reads.
  for (const c of p.$$('#mainArea select')) assert.ok(p.$(`label[for="${c.id}"]`), c.id);
  assert.deepEqual(boxes(p).map((b) => b.getAttribute('aria-label')),
    ['Import line 2', 'Import line 3', 'Import line 4', 'Import line 5', 'Import line 6']);
  assert.equal(p.document.activeElement.id, 'impMap_date');
});

test('a cancelled dialog leaves the page as it was; a refused file says why', async () => {
  let p = await importPage(null);
  assert.equal(p.eval('views.current'), 'summary');
  assert.equal(p.toast(), '');
  p = await importPage(null, { preview_import: () => { throw 'The file is empty.'; } });
  assert.equal(p.eval('views.current'), 'summary');
  assert.equal(p.toast(), 'The file is empty.');
});

test('ticking and unticking lines counts in the button; bad lines cannot be picked', async () => {
  const p = await importPage(FIVE);
  const b = boxes(p);
  b[1].click();
  b[0].click();
  assert.equal(p.text('#impGo'), 'Import 2 expenses');
  b[3].click();
  assert.equal(p.text('#impGo'), 'Import 3 expenses');
  assert.equal(p.text('#impCount'), '3 of 5 lines selected');
  assert.ok(b[4].disabled);
  for (const box of b) if (box.checked) box.click();
  assert.equal(p.text('#impGo'), 'Import 0 expenses');
  assert.ok(p.$('#impGo').disabled);
});

test('a new mapping or date order reads the same file again at once, with the choice sent', async () => {
  const asks = [];
  const swapped = preview([row(2, { expense: expense('2024-04-03', 'memo', 5, 'Acme') })],
    { mapping: Object.assign({}, MAPPING, { vendor: 3, notes: 1 }), date_order: 'day_first' });
  const p = await importPage(null, {
    preview_import: (a) => { asks.push(a); return asks.length === 1 ? FIVE : swapped; },
  });
  const vendor = p.$('#impMap_vendor');
  vendor.focus();
  vendor.value = '3';
  vendor.dispatchEvent(new p.window.Event('change', { bubbles: true }));
  await p.settle();
  // What the selects show, the one changed included (two fields may name one column).
  assert.deepEqual(JSON.parse(JSON.stringify(asks[1])), { again: true, mapping: { date: 0, vendor: 3, amount: 2, debit: null, credit: null,
    fee: null, direction: null, category: null, payment_method: null, notes: 3 } });
  assert.equal(p.$$('.import-row').length, 1);
  assert.match(p.$('.import-row').textContent, /memo/);
  assert.equal(p.$('#impMap_vendor').value, '3');
  assert.equal(p.$('#impMap_notes').value, '1');
  assert.equal(p.document.activeElement.id, 'impMap_vendor', 'the keyboard stays where it was');

  p.$('#impDateOrder').value = 'month_first';
  p.$('#impDateOrder').dispatchEvent(new p.window.Event('change', { bubbles: true }));
  await p.settle();
  assert.equal(asks[2].date_order, 'month_first');
  assert.equal(asks[2].again, true);
  assert.equal(asks.length, 3, 'no other call');
});

test('the date order select asks when the file cannot tell', async () => {
  const p = await importPage(preview([row(2, { error: 'date “03/04/2024” can be read two ways: choose the date order' })],
    { date_order: 'ask' }));
  assert.deepEqual(p.$$('#impDateOrder option').map((o) => [o.value, o.textContent]),
    [['', 'Choose…'], ['day_first', 'Day first (31/12/2024)'], ['month_first', 'Month first (12/31/2024)']]);
  assert.equal(p.$('#impDateOrder').value, '');
  assert.equal(p.text('#impGo'), 'Import 0 expenses');
});

test('a card statement shows the charges switch; a card payment is never selected; a fee is shown', async () => {
  const asks = [];
  const card = preview([
    row(2, { expense: expense('2024-03-04', 'UBER', 23.5), fee: 1.5 }),
    row(3, { expense: expense('2024-03-20', 'PAYMENT RECEIVED - THANK YOU', 593.7), income: true, payment: true }),
  ], { charges: true });
  const bank = preview([row(2, { expense: expense('2024-03-04', 'UBER', 23.5), income: true })], { charges: false });
  const p = await importPage(null, {
    preview_import: (a) => { asks.push(a); return asks.length === 1 ? card : bank; },
  });
  assert.equal(state(p), '10');
  assert.ok(p.$('#impCharges').checked);
  assert.equal(p.$('label[for="impCharges"]').textContent.trim(), 'Amounts are charges');
  assert.match(p.$$('.import-row')[1].textContent, /Card payment/);
  assert.doesNotMatch(p.$$('.import-row')[1].textContent, /Money in/);
  assert.match(p.$$('.import-row')[0].textContent, /fee/);

  p.$('#impCharges').click();
  await p.settle();
  assert.equal(asks[1].charges, false);
  assert.equal(asks[1].again, true);
  assert.equal(p.$('#impCharges').checked, false);
  assert.equal(state(p), '0');
  // A file without one amount column of a bank has no switch, and sends none.
  const p2 = await importPage(FIVE);
  assert.equal(p2.$('#impCharges'), null);
});

test('a statement has no mapping to choose; the bank ids of the lines imported are sent with them', async () => {
  const asks = [];
  const ofx = preview([
    row(14, { expense: expense('2024-03-04', 'Diner', 42.1), id: 'ofx:1:A' }),
    row(22, { expense: expense('2024-03-05', 'Shop', 3) }),
  ], { format: 'OFX', columns: [], mapping: {}, separator: null, decimal_mark: null });
  const p = await importPage(null, { preview_import: (a) => { asks.push(a); return ofx; } });
  assert.equal(p.text('#mainArea h2'), 'Import OFX');
  assert.equal(p.$$('#mainArea select[data-field]').length, 0);
  assert.equal(p.document.activeElement.id, 'impDateOrder');
  p.$('#impDateOrder').value = 'day_first';
  p.$('#impDateOrder').dispatchEvent(new p.window.Event('change', { bubbles: true }));
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(asks[1])), { again: true, date_order: 'day_first' });
  p.$('#impGo').click();
  await p.settle();
  const sent = p.calls.find((c) => c[0] === 'import_expenses')[1];
  assert.deepEqual(JSON.parse(JSON.stringify(sent.ids)), ['ofx:1:A', null]);
  assert.equal(sent.expenses.length, 2);
});

test('a file read as its layout was imported last time says so; Reset reads it with the defaults', async () => {
  const asks = [];
  const again = preview(FIVE.rows, { remembered: false });
  const p = await importPage(null, {
    preview_import: (a) => { asks.push(a); return asks.length === 1 ? preview(FIVE.rows, { remembered: true }) : again; },
  });
  assert.match(p.text('#impRemembered'), /imported last time/);
  p.$('#impReset').click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(asks[1])), { again: true, reset_layout: true });
  assert.equal(p.$('#impRemembered'), null);
  assert.equal(p.$('#impReset'), null);
});

test('the category and payment method of a line can be changed before it is imported', async () => {
  const p = await importPage(preview([row(2, { expense: Object.assign(expense('2024-01-03', 'Bakery', 3),
    { category: 'Meals', payment_method: 'Card' }) })]));
  const category = p.$('.import-field[data-field=category]');
  assert.equal(category.value, 'Meals');
  assert.equal(category.getAttribute('aria-label'), 'Category of line 2');
  assert.equal(p.$('.import-field[data-field=payment_method]').value, 'Card');
  category.value = 'Office <b>';
  category.dispatchEvent(new p.window.Event('change', { bubbles: true }));
  p.$('#impGo').click();
  await p.settle();
  const sent = p.calls.find((c) => c[0] === 'import_expenses')[1].expenses;
  assert.equal(sent[0].category, 'Office <b>');
  assert.equal(sent[0].payment_method, 'Card');
});

test('a long file is shown a page at a time; the selection of every line is kept across pages', async () => {
  const rows = [];
  for (let i = 0; i < 100000; i++) {
    rows.push(row(i + 2, { expense: expense('2024-01-01', 'V' + i, 1 + (i % 50)), income: i % 1000 === 999 }));
  }
  const p = await importPage(preview(rows));
  assert.equal(p.$$('.import-row').length, 200);
  assert.ok(p.$$('#mainArea *').length < 3000, 'never the whole file in the page');
  assert.equal(p.text('#impGo'), 'Import 99900 expenses');
  assert.equal(p.text('#impPage'), 'Lines 1–200 of 100000');
  assert.ok(p.$('#impPrev').disabled);

  boxes(p)[0].click();
  p.$('#impNext').click();
  assert.equal(p.text('#impPage'), 'Lines 201–400 of 100000');
  assert.equal(p.$('.import-row td:nth-child(2)').textContent, '202');
  assert.equal(p.document.activeElement.id, 'impNext');
  boxes(p)[0].click();
  assert.equal(p.text('#impGo'), 'Import 99898 expenses');
  p.$('#impPrev').click();
  assert.equal(boxes(p)[0].checked, false, 'the first page remembers its unticked line');
  assert.equal(p.document.activeElement.id, 'impNext', 'on the first page the focus goes to Next');

  p.$('#impGo').click();
  await p.settle();
  const sent = p.calls.find((c) => c[0] === 'import_expenses')[1].expenses;
  assert.equal(sent.length, 99898);
  assert.deepEqual([sent[0].vendor, sent[198].vendor, sent[199].vendor], ['V1', 'V199', 'V201']);
  assert.equal(p.toast(), 'Imported 99898, skipped 102');
});

test('the last page holds the rest, and Next stops there', async () => {
  const rows = [];
  for (let i = 0; i < 450; i++) rows.push(row(i + 2, { expense: expense('2024-01-01', 'V' + i, 1) }));
  const p = await importPage(preview(rows));
  p.$('#impNext').click();
  p.$('#impNext').click();
  assert.equal(p.text('#impPage'), 'Lines 401–450 of 450');
  assert.equal(p.$$('.import-row').length, 50);
  assert.ok(p.$('#impNext').disabled);
  assert.equal(p.document.activeElement.id, 'impPrev', 'at the last page the focus goes to Previous');
});

test('importing sends the selected lines, says what it did, reloads the list and shows the summary', async () => {
  let listed = 0;
  const p = await importPage(FIVE, { list_expenses: () => { listed++; return []; } });
  const before = listed;
  boxes(p)[3].click();
  p.$('#impGo').click();
  await p.settle();
  const call = p.calls.find((c) => c[0] === 'import_expenses');
  assert.deepEqual(JSON.parse(JSON.stringify(call[1])), { expenses: [FIVE.rows[0].expense, FIVE.rows[2].expense,
    FIVE.rows[3].expense] });
  assert.equal(p.toast(), 'Imported 3, skipped 2');
  assert.equal(listed, before + 1);
  assert.equal(p.eval('views.current'), 'summary');
});

test('a refused import stays on the preview with the host\'s words; Cancel goes back to the summary', async () => {
  const p = await importPage(FIVE, { import_expenses: () => {
    throw 'the data could not be backed up first, so nothing was imported: disk full';
  } });
  p.$('#impGo').click();
  await p.settle();
  assert.equal(p.toast(), 'the data could not be backed up first, so nothing was imported: disk full');
  assert.equal(p.eval('views.current'), 'import');
  assert.equal(p.$('#impGo').disabled, false);
  p.$('#impCancel').click();
  assert.equal(p.eval('views.current'), 'summary');
  assert.equal(p.$$('.import-row').length, 0);
});

test('the tax and original amount of a line are shown and imported with it; a column left out says why', async () => {
  const details = { tax: [{ rate: 19, net: 10, tax: 1.9 }], deductible: null,
    original: { amount: 12.8, currency: 'CHF', rate: 0.9297 } };
  const p = await importPage(preview([
    row(2, { expense: expense('2024-01-03', 'Zug Kiosk', 11.9), details, warnings: [] }),
    row(3, { expense: expense('2024-01-04', 'Rail', 39.9), details: null,
      warnings: ['The tax columns were left out: The tax lines add up to 118.00, not to the amount 119.00'] }),
  ]), { expense_detail_marks: () => ({}) });
  const cells = p.$$('.import-row').map((r) => r.textContent.replace(/\s+/g, ' '));
  assert.match(cells[0], /CHF 12\.80/);
  assert.match(cells[0], /tax 19% \$1\.90/);
  assert.match(cells[1], /The tax columns were left out: The tax lines add up to 118\.00, not to the amount 119\.00/);
  p.$('#impGo').click();
  await p.settle();
  const sent = p.calls.find((c) => c[0] === 'import_expenses')[1];
  assert.deepEqual(JSON.parse(JSON.stringify(sent.details)), [details, null]);
  assert.ok(p.calls.some((c) => c[0] === 'expense_detail_marks'), 'the original amounts of the list are read again');
});

test('lines without details import as before, without a details list', async () => {
  const p = await importPage(FIVE);
  p.$('#impGo').click();
  await p.settle();
  const sent = p.calls.find((c) => c[0] === 'import_expenses')[1];
  assert.equal('details' in sent, false);
});
