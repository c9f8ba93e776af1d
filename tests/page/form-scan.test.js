'use strict';
// The form's "Scan receipt…": which fields a reading fills, which it leaves to what the user typed,
// the mark on a doubtful reading until the field is edited, a cancelled dialog and a failure.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const NOW = '2025-06-15T12:00:00Z';
const TODAY = '2025-06-15';
const STORED = { id: 7, expense_date: '2025-06-03', category: 'Rent', vendor: '', amount: '', payment_method: '', notes: '' };
const NOTE = 'Read from the receipt: please check';

function reading(fields, confidence = { expense_date: 1, amount: 1, vendor: 1 }) {
  return { fields: Object.assign({ expense_date: null, amount: null, vendor: null, currency: null, tax: [] }, fields),
    confidence, source: 'e-invoice', text: '' };
}
const FULL = { expense_date: '2025-05-30', amount: 42.1, vendor: 'Müller & <Söhne>' };

async function scanPage(scan, open = 'new') {
  const p = await loadPage({
    now: NOW,
    expenses: [item(7, { expense_date: '2025-06-03' })],
    handlers: { get_expense: () => STORED, scan_receipt: typeof scan === 'function' ? scan : () => scan },
  });
  if (open === 'new') p.window.newExpense();
  else {
    p.$('.item').click();
    await p.settle();
  }
  return p;
}

function type(p, id, value) {
  const input = p.$(`#${id}`);
  input.value = value;
  input.dispatchEvent(new p.window.Event('input', { bubbles: true }));
}

async function scan(p) {
  p.$('#scanBtn').click();
  await p.settle();
}

const values = (p) => ['fDate', 'fAmount', 'fVendor'].map((id) => p.$(`#${id}`).value);
const unsure = (p) => p.$$('.scan-unsure').map((i) => i.id);

test('which fields a reading fills', async () => {
  const cases = [
    ['new form: every field, the default date included', 'new', () => {}, reading(FULL),
      ['2025-05-30', '42.1', 'Müller & <Söhne>']],
    ['typed fields keep what was typed', 'new',
      (p) => { type(p, 'fDate', '2025-06-01'); type(p, 'fAmount', '9'); type(p, 'fVendor', 'Mine'); }, reading(FULL),
      ['2025-06-01', '9', 'Mine']],
    ['today typed over today is typed too', 'new', (p) => type(p, 'fDate', TODAY), reading(FULL),
      [TODAY, '42.1', 'Müller & <Söhne>']],
    ['a field emptied by the user is filled', 'new', (p) => { type(p, 'fVendor', 'x'); type(p, 'fVendor', ''); },
      reading(FULL), ['2025-05-30', '42.1', 'Müller & <Söhne>']],
    ['stored expense: its date is kept, its empty fields filled', 'stored', () => {}, reading(FULL),
      ['2025-06-03', '42.1', 'Müller & <Söhne>']],
    ['fields not found leave the form as it was', 'new', () => {}, reading({ amount: 5 }), [TODAY, '5', '']],
  ];
  for (const [name, open, before, answer, shown] of cases) {
    const p = await scanPage(answer, open);
    before(p);
    p.calls.length = 0;
    await scan(p);
    // A vendor the reading filled in asks for the category and payment method it was last saved with.
    const asked = shown[2] === FULL.vendor ? [['vendor_defaults', { vendor: FULL.vendor }]] : [];
    assert.deepEqual(JSON.parse(JSON.stringify(p.calls)), [['scan_receipt', {}]].concat(asked), name);
    assert.deepEqual(values(p), shown, name);
    assert.deepEqual(unsure(p), [], name);
    assert.equal(p.$('#fCat').value, open === 'new' ? '' : 'Rent', name);
    assert.equal(p.toast(), '', name);
  }
});

test('a doubtful reading is marked, for the eye and for screen readers, until the field is edited', async () => {
  const p = await scanPage(reading(FULL, { expense_date: 0.79, amount: 0.8, vendor: 0.3 }));
  await scan(p);
  assert.deepEqual(unsure(p), ['fDate', 'fVendor']);
  for (const id of ['fDate', 'fVendor']) {
    const describedBy = p.$(`#${id}`).getAttribute('aria-describedby');
    assert.equal(p.$(`#${describedBy}`).textContent, NOTE, id);
  }
  assert.equal(p.$('#fAmount').getAttribute('aria-describedby'), null);
  assert.equal(p.$$('.scan-note').length, 2);

  type(p, 'fVendor', 'Müller');
  assert.deepEqual(unsure(p), ['fDate']);
  assert.equal(p.$('#fVendor').getAttribute('aria-describedby'), null);
  assert.deepEqual(p.$$('.scan-note').map((n) => n.id), ['fDateCheck']);

  const q = await scanPage(reading({ vendor: 'V' }, {}));
  await scan(q);
  assert.deepEqual(unsure(q), ['fVendor'], 'a field the host gave no confidence for is one to check');
});

test('a cancelled dialog changes nothing; a failure shows the host text, else a fallback', async () => {
  const p = await scanPage(null);
  type(p, 'fAmount', '3');
  await scan(p);
  assert.deepEqual(values(p), [TODAY, '3', '']);
  assert.equal(p.toast(), '');
  assert.equal(p.$('#scanBtn').disabled, false);

  const cases = [
    ['notes.txt is not a receipt image, PDF or e-invoice', 'notes.txt is not a receipt image, PDF or e-invoice'],
    [new Error('Tesseract could not start'), 'Tesseract could not start'],
    ['', 'The receipt could not be read'],
  ];
  for (const [error, shown] of cases) {
    const q = await scanPage(() => { throw error; });
    await scan(q);
    assert.equal(q.toast(), shown);
    assert.deepEqual(values(q), [TODAY, '', '']);
    assert.equal(q.$('#scanBtn').disabled, false);
  }
});

test('the button waits for the reading, which a form left meanwhile ignores', async () => {
  let answer;
  const p = await scanPage(() => new Promise((resolve) => { answer = resolve; }));
  await scan(p);
  assert.equal(p.$('#scanBtn').disabled, true);
  p.window.newExpense();
  answer(reading(FULL));
  await p.settle();
  assert.deepEqual(values(p), [TODAY, '', '']);
  assert.deepEqual(p.window.document.getElementById('toast').textContent, '');
});
