'use strict';
// The Inbox and the scanned file a save attaches: the sidebar's entry and its count, the view's rows
// (picture only for images, what was found, the error, "Already attached to …"), receipts added by
// the dialog or dropped on the window and read one after another with their progress and Cancel,
// Review into the form and its Save, Discard; the form's scan attached on Save by its token, and a
// scanned vendor's last category and payment method where the host offers them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const FIELDS = { expense_date: null, amount: null, vendor: null, currency: null, tax: [] };

function draft(id, name, more = {}) {
  return Object.assign({ id, file_name: name, media_type: 'image/jpeg', size: 10, added_at: '2025-06-15 10:00:00',
    scanned: false, fields: null, confidence: null, source: null, error: null, already_attached: null }, more);
}
function scanned(id, name, fields, confidence = { expense_date: 1, amount: 1, vendor: 1 }, more = {}) {
  return draft(id, name, Object.assign({ scanned: true, fields: Object.assign({}, FIELDS, fields), confidence,
    source: 'ocr' }, more));
}
const ATTACHED = { expense_id: 7, expense_date: '2025-06-03', vendor: 'Acme & Co', amount: 12.5 };

// A page whose host answers the drafts from `state.drafts`; scan_draft answers from `reads` by id
// (a function may hold the answer back).
async function inboxPage(drafts, handlers = {}, reads = {}) {
  const state = { drafts: drafts.slice() };
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [item(7, { expense_date: '2025-06-03', vendor: 'Acme & Co', amount: 12.5 })],
    handlers: Object.assign({
      list_drafts: () => state.drafts,
      scan_draft: ({ id }) => (typeof reads[id] === 'function' ? reads[id]() : reads[id]),
      discard_draft: ({ id }) => { state.drafts = state.drafts.filter((d) => d.id !== id); return null; },
      save_draft: () => 9,
      save_expense: () => 9,
      get_expense: () => ({ id: 7, expense_date: '2025-06-03', vendor: 'Acme & Co', amount: 12.5 }),
    }, handlers),
  });
  return { p, state };
}

async function until(p, fn) {
  for (let i = 0; i < 20 && !fn(); i++) await p.settle();
  assert.ok(fn(), 'the page did not get there');
}

const rows = (p) => p.$$('.draft').map((li) => {
  const img = li.querySelector('img');
  return [li.querySelector('.draft__name').textContent,
    img ? img.getAttribute('src') : li.querySelector('.draft__thumb').textContent,
    li.querySelector('.draft__found, .draft__error').textContent,
    li.querySelector('.draft__attached') ? li.querySelector('.draft__attached').textContent : ''];
});
const sent = (p, name) => JSON.parse(JSON.stringify(p.calls.filter((c) => c[0] === name)));

function dropOn(p, target, files) {
  const event = new p.window.Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files } });
  target.dispatchEvent(event);
  return event;
}

test('the sidebar entry shows the count of drafts kept from before, and hides without any', async () => {
  const none = await inboxPage([]);
  assert.equal(none.p.$('#inboxLink').hidden, true);
  const { p } = await inboxPage([draft(1, 'a.jpg'), draft(2, 'b.jpg')]);
  assert.equal(p.$('#inboxLink').hidden, false);
  assert.equal(p.text('#inboxCount'), '2');
  p.$('#inboxLink').click();
  assert.equal(p.eval('views.current'), 'inbox');
  assert.equal(p.text('#mainArea h2'), 'Inbox');
});

test('each row: a picture only for images, the file name, what was found or the error, and an earlier receipt', async () => {
  const { p } = await inboxPage([
    scanned(1, 'till <1>.jpg', { expense_date: '2025-06-01', amount: 4.5, vendor: 'Café <b>' }),
    draft(2, 'scan.pdf', { media_type: 'application/pdf', error: 'Cannot read the PDF scan.pdf: damaged' }),
    draft(3, 'invoice.xml', { media_type: 'application/octet-stream' }),
    scanned(4, 'again.png', { amount: 12.5 }, {}, { media_type: 'image/png', already_attached: ATTACHED }),
    scanned(5, 'bon.png', { expense_date: '2025-06-02', amount: 104.15, vendor: 'Drogerie', currency: 'EUR' }, {},
      { media_type: 'image/png' }),
  ]);
  p.window.showInbox();
  assert.deepEqual(rows(p), [
    ['till <1>.jpg', '/draft/1', '2025-06-01 · $4.50 · Café <b>', ''],
    ['scan.pdf', 'PDF', 'Cannot read the PDF scan.pdf: damaged', ''],
    ['invoice.xml', 'FILE', 'Not read yet', ''],
    ['again.png', '/draft/4', 'no date · $12.50 · no vendor', 'Already attached to Acme & Co, 2025-06-03, $12.50'],
    ['bon.png', '/draft/5', '2025-06-02 · EUR 104.15 · Drogerie', ''],
  ]);
  const empty = await inboxPage([]);
  empty.p.window.showInbox();
  assert.match(empty.p.text('#mainArea .form-card'), /No receipts are waiting/);
});

test('Scan receipts… adds the files chosen, shows the Inbox and reads them one after another', async () => {
  const held = {};
  const answer = (id, d) => () => new Promise((resolve) => { held[id] = () => resolve(d); });
  const { p } = await inboxPage([], { add_drafts: () => [draft(5, 'a.jpg'), draft(6, 'b.jpg')] }, {
    5: answer(5, scanned(5, 'a.jpg', { amount: 3 })),
    6: answer(6, draft(6, 'b.jpg', { error: 'Cannot read the picture b.jpg: it cannot be read as a picture' })),
  });
  p.eval("moreMenu.run('scan-receipts')");
  await until(p, () => held[5]);
  assert.deepEqual(sent(p, 'add_drafts'), [['add_drafts', {}]]);
  assert.equal(p.eval('views.current'), 'inbox');
  assert.equal(p.text('#inboxCount'), '2');
  assert.equal(p.text('#inboxProgress'), 'Reading 1 of 2…');
  assert.deepEqual(sent(p, 'scan_draft'), [['scan_draft', { id: 5 }]], 'one at a time');
  held[5]();
  await until(p, () => held[6]);
  assert.equal(p.text('#inboxProgress'), 'Reading 2 of 2…');
  assert.equal(rows(p)[0][2], 'no date · $3.00 · no vendor');
  held[6]();
  await until(p, () => !p.$('#inboxProgress'));
  assert.equal(rows(p)[1][2], 'Cannot read the picture b.jpg: it cannot be read as a picture');
  assert.equal(p.$('#inboxCancel'), null);
});

test('a cancelled dialog adds nothing, and its refusal is shown as the host wrote it', async () => {
  const answers = [null, 'notes.txt is not a receipt image, PDF or e-invoice'];
  const { p } = await inboxPage([], { add_drafts: () => {
    const a = answers.shift();
    if (typeof a === 'string') throw a;
    return a;
  } });
  await p.window.scanReceiptsIntoInbox();
  assert.equal(p.eval('views.current'), 'summary');
  assert.deepEqual(sent(p, 'scan_draft'), []);
  await p.window.scanReceiptsIntoInbox();
  assert.equal(p.toast(), 'notes.txt is not a receipt image, PDF or e-invoice');
  assert.equal(p.$('#inboxLink').hidden, true);
});

test('Cancel stops after the receipt being read, and asks the host to stop that one too', async () => {
  let release;
  const { p } = await inboxPage([], { add_drafts: () => [draft(1, 'a.jpg'), draft(2, 'b.jpg'), draft(3, 'c.jpg')],
    cancel_scan: () => { release(); return null; } },
  { 1: () => new Promise((resolve, reject) => { release = () => reject('The scan was cancelled'); }) });
  p.window.scanReceiptsIntoInbox();
  await until(p, () => release);
  p.$('#inboxCancel').click();
  assert.equal(p.text('#inboxProgress'), 'Stopping after this receipt…');
  assert.equal(p.$('#inboxCancel').disabled, true);
  assert.equal(sent(p, 'cancel_scan').length, 1);
  await until(p, () => !p.$('#inboxProgress'));
  assert.deepEqual(sent(p, 'scan_draft'), [['scan_draft', { id: 1 }]]);
  assert.equal(p.text('.inbox__progress span'), '3 receipts are not read yet');
  assert.deepEqual(rows(p).map((r) => r[2]), ['Not read yet', 'Not read yet', 'Not read yet']);
  assert.deepEqual(p.errors, []);
});

test('receipts left unread (a Cancel, a window closed while reading) are read on request', async () => {
  const { p } = await inboxPage([draft(1, 'a.jpg'), draft(2, 'b.jpg', { error: 'Receipt is empty: b.jpg' }),
    draft(3, 'c.jpg')], {}, { 1: scanned(1, 'a.jpg', { amount: 1 }), 3: scanned(3, 'c.jpg', { amount: 3 }) });
  p.window.showInbox();
  assert.equal(p.text('.inbox__progress span'), '2 receipts are not read yet');
  assert.deepEqual(sent(p, 'scan_draft'), [], 'nothing is read unasked');
  p.$('#inboxRead').click();
  await until(p, () => !p.$('.inbox__progress'));
  assert.deepEqual(sent(p, 'scan_draft'), [['scan_draft', { id: 1 }], ['scan_draft', { id: 3 }]]);
  assert.deepEqual(rows(p).map((r) => r[2]), ['no date · $1.00 · no vendor', 'Receipt is empty: b.jpg',
    'no date · $3.00 · no vendor']);
});

test('Review fills a new expense as a scan does; Save makes it from the draft and the Inbox shows what is left', async () => {
  const { p, state } = await inboxPage([
    scanned(1, 'till.jpg', { expense_date: '2025-06-01', amount: 4.5, vendor: 'Café' },
      { expense_date: 1, amount: 0.5, vendor: 1 }, { already_attached: ATTACHED }),
    draft(2, 'b.jpg'),
  ]);
  p.window.showInbox();
  p.$('#draft1 .btn-primary').click();
  assert.equal(p.eval('views.current'), 'form');
  assert.deepEqual(['fDate', 'fAmount', 'fVendor'].map((id) => p.$(`#${id}`).value), ['2025-06-01', '4.5', 'Café']);
  assert.deepEqual(p.$$('.scan-unsure').map((i) => i.id), ['fAmount']);
  assert.equal(p.text('#scanAttached'), 'Already attached to Acme & Co, 2025-06-03, $12.50');
  assert.equal(p.text('#attachNote'), 'The receipt till.jpg from the Inbox is attached when the expense is saved.');
  state.drafts = state.drafts.slice(1);
  p.calls.length = 0;
  await p.window.saveExpense();
  await p.settle();
  assert.deepEqual(sent(p, 'save_draft'), [['save_draft', { id: 1, expense: { id: 0, expense_date: '2025-06-01',
    amount: 4.5, category: '', vendor: 'Café', payment_method: '', notes: '' } }]]);
  assert.deepEqual(sent(p, 'save_expense'), []);
  assert.equal(p.toast(), 'Expense saved');
  assert.equal(p.text('#inboxCount'), '1');
  assert.equal(p.eval('views.current'), 'inbox');
  assert.deepEqual(rows(p).map((r) => r[0]), ['b.jpg']);
});

test('Discard drops the draft; the last one gone hides the entry', async () => {
  const { p } = await inboxPage([draft(1, 'a.jpg')]);
  p.window.showInbox();
  p.$('#draft1 .btn-secondary').click();
  await p.settle();
  assert.deepEqual(sent(p, 'discard_draft'), [['discard_draft', { id: 1 }]]);
  assert.equal(p.toast(), 'Draft discarded');
  assert.deepEqual(rows(p), []);
  assert.equal(p.$('#inboxLink').hidden, true);
});

test('files dropped outside a form become drafts, one call each; a refused one is named and the rest still go', async () => {
  const { p } = await inboxPage([], { add_drafts: ({ files }) => {
    if (files[0].name === 'notes.txt') throw 'notes.txt is not a receipt image, PDF or e-invoice';
    return [draft(files[0].name === 'a.jpg' ? 1 : 2, files[0].name)];
  } }, { 1: draft(1, 'a.jpg'), 2: draft(2, 'b.jpg') });
  const files = ['a.jpg', 'notes.txt', 'b.jpg'].map((n) => new p.window.File(['abc'], n));
  const event = dropOn(p, p.$('#mainArea'), files);
  assert.ok(event.defaultPrevented, 'the web view does not open the files instead');
  await until(p, () => sent(p, 'scan_draft').length === 2);
  assert.deepEqual(sent(p, 'add_drafts').map((c) => c[1].files.map((f) => [f.name, f.data_base64])),
    [[['a.jpg', 'YWJj']], [['notes.txt', 'YWJj']], [['b.jpg', 'YWJj']]]);
  assert.equal(p.toast(), 'notes.txt is not a receipt image, PDF or e-invoice');
  assert.deepEqual(rows(p).map((r) => r[0]), ['a.jpg', 'b.jpg']);
});

test('several files dropped on a new expense go to the Inbox; on a stored one they are attached as before', async () => {
  const { p } = await inboxPage([], { add_drafts: ({ files }) => [draft(files[0].name.length, files[0].name)],
    add_receipt: () => ({ id: 1 }), list_receipts: () => [] });
  p.window.newExpense();
  dropOn(p, p.$('.form-card'), [new p.window.File(['a'], 'a.jpg'), new p.window.File(['b'], 'bb.jpg')]);
  await until(p, () => p.eval('views.current') === 'inbox');
  assert.deepEqual(rows(p).map((r) => r[0]), ['a.jpg', 'bb.jpg']);
  p.window.loadItem(7);
  await p.settle();
  p.calls.length = 0;
  dropOn(p, p.$('.form-card'), [new p.window.File(['a'], 'c.jpg'), new p.window.File(['b'], 'd.jpg')]);
  await until(p, () => sent(p, 'add_receipt').length === 2);
  assert.deepEqual(sent(p, 'add_drafts'), []);
});

test('the form attaches the scanned file on Save by its token, and says when that fails', async () => {
  const scan = { fields: Object.assign({}, FIELDS, { amount: 8, vendor: 'Kiosk' }),
    confidence: { amount: 1, vendor: 1 }, source: 'ocr', text: 'KIOSK', file_token: 'tok1', already_attached: null };
  const cases = [
    [() => ({ id: 3 }), 'Expense saved'],
    [() => { throw 'The scanned file is no longer held: scan the receipt again to attach it'; },
      'Expense saved. The scanned file is no longer held: scan the receipt again to attach it'],
  ];
  for (const [addReceipt, toast] of cases) {
    const { p } = await inboxPage([], { scan_receipt: () => scan, add_receipt: addReceipt });
    p.window.newExpense();
    p.$('#scanBtn').click();
    await p.settle();
    assert.equal(p.text('#attachNote'), 'The scanned receipt is attached when the expense is saved.');
    assert.equal(p.$('#scanAttached'), null);
    await p.window.saveExpense();
    await p.settle();
    assert.deepEqual(sent(p, 'add_receipt'), [['add_receipt', { expense_id: 9, scanned: 'tok1' }]]);
    assert.equal(p.toast(), toast);
  }
});

test('a scanned vendor brings its last category and payment method into untouched fields', async () => {
  const scan = { fields: Object.assign({}, FIELDS, { vendor: 'Kiosk' }), confidence: { vendor: 1 }, source: 'ocr',
    text: '', file_token: 't', already_attached: null };
  const cases = [
    ['known', true, () => {}, ['Supplies', 'Card']],
    ['typed fields kept', true, (p) => { p.$('#fCat').value = 'Mine'; p.$('#fPay').value = 'Cash'; }, ['Mine', 'Cash']],
    ['none known', 'null', () => {}, ['', '']],
  ];
  for (const [what, offered, before, want] of cases) {
    const { p } = await inboxPage([], { scan_receipt: () => scan,
      vendor_defaults: () => (offered === 'null' ? null : { category: 'Supplies', payment_method: 'Card' }) });
    p.window.newExpense();
    before(p);
    p.$('#scanBtn').click();
    await p.settle();
    assert.deepEqual([p.$('#fCat').value, p.$('#fPay').value], want, what);
    assert.deepEqual(sent(p, 'vendor_defaults'), [['vendor_defaults', { vendor: 'Kiosk' }]], what);
  }
});
