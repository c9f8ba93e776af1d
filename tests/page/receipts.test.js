'use strict';
// The form's receipts: tiles by URL, Attach receipt…, dropped files, removal after a confirmation,
// and the list's mark for expenses that have receipts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const STORED = { id: 7, expense_date: '2025-06-03', category: '', vendor: 'V', amount: 12.5, payment_method: '',
  notes: '' };
const receipt = (id, file_name, media_type) =>
  ({ id, expense_id: 7, file_name, media_type, size: 3, sha256: 'ab', added_at: '2025-06-03 10:00:00' });

// A page with expense 7 (and 8) in the list; `stored` is what list_receipts answers for 7.
async function receiptPage(stored, handlers = {}, marks = []) {
  const state = { stored: stored.slice(), marks: marks.slice() };
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [item(7, { expense_date: '2025-06-03', vendor: 'V', amount: 12.5 }),
      item(8, { expense_date: '2025-06-02', vendor: 'W', amount: 3 })],
    handlers: Object.assign({
      get_expense: () => STORED,
      list_receipts: () => state.stored,
      receipt_marks: () => state.marks,
      open_receipt: () => null,
      delete_receipt: ({ id }) => { state.stored = state.stored.filter((r) => r.id !== id); return null; },
    }, handlers),
  });
  return { p, state };
}

async function openExpense(p) {
  p.window.loadItem(7);
  await p.settle();
}

const tiles = (p) => p.$$('#receiptList .receipt').map((li) => {
  const img = li.querySelector('img');
  return [li.querySelector('.receipt__name').textContent, img ? img.getAttribute('src') : li.querySelector('.receipt__icon').textContent];
});

// A drop of `files` on the form card, as the web view hands it over.
function drop(p, files) {
  const event = new p.window.Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files } });
  p.$('.form-card').dispatchEvent(event);
  return event;
}

test('a stored expense shows its receipts: images by URL, PDF and other files as tiles, names as text', async () => {
  const { p } = await receiptPage([receipt(3, 'till.jpg', 'image/jpeg'), receipt(4, '<b>scan</b>.pdf', 'application/pdf'),
    receipt(5, 'notes.txt', 'application/octet-stream'), receipt(6, 'x.webp', 'image/webp')]);
  await openExpense(p);
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls.filter((c) => c[0] === 'list_receipts'))),
    [['list_receipts', { expense_id: 7 }]]);
  assert.deepEqual(tiles(p), [['till.jpg', '/receipt/3'], ['<b>scan</b>.pdf', 'PDF'], ['notes.txt', 'FILE'],
    ['x.webp', '/receipt/6']]);
  assert.equal(p.$$('#mainArea b').length, 0);
  assert.equal(p.$('#receiptList img').getAttribute('alt'), '', 'the name beside it names the button');
  assert.deepEqual(p.$$('.receipt__remove').map((b) => b.getAttribute('aria-label')),
    ['Remove till.jpg', 'Remove <b>scan</b>.pdf', 'Remove notes.txt', 'Remove x.webp']);
  assert.equal(p.$('.receipts__actions .btn').textContent, 'Attach receipt…');

  p.calls.length = 0;
  p.$$('.receipt__open')[1].click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls)), [['open_receipt', { id: 4 }]]);
});

test('opening a receipt that the host refuses shows the host text', async () => {
  const { p } = await receiptPage([receipt(3, 'a.png', 'image/png')],
    { open_receipt: () => { throw 'No application is set to open this file'; } });
  await openExpense(p);
  p.$('.receipt__open').click();
  await p.settle();
  assert.equal(p.toast(), 'No application is set to open this file');
});

test('a new expense says where receipts go, and one file dropped on it is scanned into it', async () => {
  const { p } = await receiptPage([], { scan_receipt: () => null });
  p.window.newExpense();
  await p.settle();
  assert.equal(p.text('.receipts__hint'), 'Receipts can be attached once the expense is saved.');
  assert.equal(p.$('#receiptList'), null);
  p.calls.length = 0;
  const event = drop(p, [new p.window.File(['abc'], 'a.png')]);
  for (let i = 0; i < 5 && !p.calls.length; i++) await p.settle();
  assert.ok(event.defaultPrevented, 'the web view does not open the file instead');
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls)), [['scan_receipt', { name: 'a.png', data_base64: 'YWJj' }]]);
});

test('Attach receipt… opens the dialog for this expense; a cancel changes nothing; a refusal shows its text', async () => {
  const answers = [null, receipt(9, 'new.png', 'image/png'), 'Receipt is larger than 25 MB: huge.png', ''];
  const { p, state } = await receiptPage([], { add_receipt: (args) => {
    const a = answers.shift();
    if (typeof a === 'string') throw a;
    if (a) { state.stored.push(a); state.marks = [7]; }
    return a;
  } });
  await openExpense(p);

  p.calls.length = 0;
  await p.window.attachReceipt();
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls)), [['add_receipt', { expense_id: 7 }]]);
  assert.deepEqual(tiles(p), []);

  p.calls.length = 0;
  p.$('.receipts__actions .btn').click();
  await p.settle();
  assert.deepEqual(p.commandsSent(), ['add_receipt', 'list_receipts', 'receipt_marks']);
  assert.deepEqual(tiles(p), [['new.png', '/receipt/9']]);
  assert.equal(p.toast(), 'Receipt attached');
  assert.equal(p.$$('.item')[0].querySelector('.item__sub .receipt-mark').getAttribute('aria-label'), 'Has receipts');

  for (const shown of ['Receipt is larger than 25 MB: huge.png', 'The receipt could not be attached']) {
    await p.window.attachReceipt();
    assert.equal(p.toast(), shown);
  }
});

test('dropped files go to the host one by one as base64; a refused one is named and the others still go', async () => {
  const sent = [];
  const { p, state } = await receiptPage([], { add_receipt: (args) => {
    sent.push(args);
    if (args.name === 'bad.png') throw 'Receipt is empty: bad.png';
    const r = receipt(10 + sent.length, args.name, 'image/png');
    state.stored.push(r);
    return r;
  } });
  await openExpense(p);

  const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
  drop(p, [new p.window.File([bytes], 'a.png'), new p.window.File([''], 'bad.png'), new p.window.File(['%PDF-'], 'b.pdf')]);
  // FileReader answers on its own schedule: wait for the last file's tile.
  for (let i = 0; i < 50 && tiles(p).length < 2; i++) await p.settle();
  assert.deepEqual(sent.map((a) => [a.expense_id, a.name, a.data_base64]),
    [[7, 'a.png', 'iVBORwD/'], [7, 'bad.png', ''], [7, 'b.pdf', 'JVBERi0=']]);
  assert.deepEqual(tiles(p).map((t) => t[0]), ['a.png', 'b.pdf']);
  assert.equal(p.toast(), 'Receipt is empty: bad.png');

  // Over the limit: refused in the page, never read or sent.
  sent.length = 0;
  const huge = { name: 'huge.jpg', size: 25 * 1024 * 1024 + 1 };
  await p.window.dropReceipts([huge]);
  assert.deepEqual(sent, []);
  assert.equal(p.toast(), 'Receipt is larger than 25 MB: huge.jpg');

  state.stored = [];
  await p.window.dropReceipts([new p.window.File(['x'], 'c.png'), new p.window.File(['y'], 'd.png')]);
  assert.equal(p.toast(), '2 receipts attached');
});

test('remove asks first, naming the file; declined sends nothing; accepted deletes and redraws', async () => {
  const { p, state } = await receiptPage([receipt(3, 'till.jpg', 'image/jpeg'), receipt(4, 'b.pdf', 'application/pdf')],
    {}, [7]);
  await openExpense(p);

  p.confirmAnswer = false;
  p.calls.length = 0;
  p.$$('.receipt__remove')[0].click();
  await p.settle();
  assert.deepEqual(p.confirms, ['Remove the receipt till.jpg? It is deleted from this expense.']);
  assert.deepEqual(p.commandsSent(), []);
  assert.equal(tiles(p).length, 2);

  p.confirmAnswer = true;
  state.marks = [7];
  p.$$('.receipt__remove')[0].click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls)),
    [['delete_receipt', { id: 3 }], ['list_receipts', { expense_id: 7 }], ['receipt_marks']]);
  assert.deepEqual(tiles(p), [['b.pdf', 'PDF']]);
  assert.equal(p.toast(), 'Receipt removed');

  state.marks = [];
  p.$('.receipt__remove').click();
  await p.settle();
  assert.deepEqual(tiles(p), []);
  assert.equal(p.$$('.item .receipt-mark').length, 0, 'the last one gone, the mark goes too');

  const q = (await receiptPage([receipt(3, 'a.png', 'image/png')], { delete_receipt: () => { throw 'database is locked'; } })).p;
  await openExpense(q);
  q.$('.receipt__remove').click();
  await q.settle();
  assert.equal(q.toast(), 'database is locked');
  assert.equal(tiles(q).length, 1);
});

test('the list marks expenses with receipts inside the row\'s second line, with a name', async () => {
  const { p } = await receiptPage([], {}, [8]);
  const rows = p.$$('.item');
  assert.equal(rows[0].querySelector('.receipt-mark'), null);
  const mark = rows[1].querySelector('.item__sub .receipt-mark');
  assert.equal(mark.getAttribute('role'), 'img');
  assert.equal(mark.getAttribute('aria-label'), 'Has receipts');
});

test('receipts that arrive after another form was opened are not drawn into it', async () => {
  let answer;
  const { p } = await receiptPage([], { list_receipts: () => new Promise((r) => { answer = r; }) });
  await openExpense(p);
  p.window.newExpense();
  answer([receipt(3, 'late.png', 'image/png')]);
  await p.settle();
  assert.equal(p.text('.form-card h2'), 'New expense');
  assert.equal(p.$$('.receipt').length, 0);
});
