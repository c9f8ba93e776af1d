'use strict';
// The search box's second source: the host's answer of which expenses' receipts hold the typed
// words, asked once the typing pauses and merged with the box's own matches; a late answer to an
// older query is dropped, and a row found only by its receipt says so.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const EXPENSES = [
  item(1, { vendor: 'Hotel Adler', expense_date: '2026-03-03', category: 'Travel' }),
  item(2, { vendor: 'Kiosk', expense_date: '2026-03-02', category: 'Meals' }),
  item(3, { vendor: 'Baumarkt', expense_date: '2026-03-01', category: 'Supplies' }),
];

// A page whose search_receipt_text answers are held until the test lets each go.
async function pageWithHeldAnswers(options = {}) {
  const asked = [];
  const p = await loadPage(Object.assign({
    expenses: EXPENSES,
    fakeTimers: true,
    handlers: {
      search_receipt_text: (args) => new Promise((resolve, reject) => asked.push({ query: args.query, resolve, reject })),
    },
  }, options));
  p.$('#periodFilter').value = 'all';
  let renders = 0;
  const render = p.window.render;
  p.window.render = () => { renders++; render(); };
  return { p, asked, renders: () => renders };
}

function type(p, text) {
  const box = p.$('#searchInput');
  box.value = text;
  box.dispatchEvent(new p.window.Event('input'));
}

// Runs the search's pending pause, as the clock would.
function pauseEnds(p) {
  const due = p.timers.filter((t) => !t.cleared && !t.ran && t.ms === 250);
  for (const t of due) { t.ran = true; t.fn(); }
  return due.length;
}

function rows(p) {
  return p.$$('#itemList .item').map((r) => [r.querySelector('.item__vendor').textContent,
    r.querySelector('.receipt-found') ? r.querySelector('.receipt-found').textContent : '']);
}

test('the host is asked once the typing pauses, and its answer joins the box\'s matches, drawn once', async () => {
  const { p, asked, renders } = await pageWithHeldAnswers();
  type(p, 'k');
  type(p, 'ki');
  type(p, 'kio');
  assert.deepEqual(rows(p), [['Kiosk', '']], 'the box\'s own matches at once');
  assert.equal(pauseEnds(p), 1, 'only the last keystroke\'s pause is still running');
  assert.deepEqual(asked.map((a) => a.query), ['kio']);

  const before = renders();
  asked[0].resolve([2, 3]);
  await p.settle();
  assert.equal(renders() - before, 1);
  // Expense 2 matches by its vendor too: only 3 is there by its receipt alone.
  assert.deepEqual(rows(p), [['Kiosk', ''], ['Baumarkt', 'in receipt']]);
  assert.deepEqual(p.errors, []);
});

test('an answer to an older query that arrives after a newer one is dropped', async () => {
  const { p, asked, renders } = await pageWithHeldAnswers();
  type(p, 'quittung');
  pauseEnds(p);
  type(p, 'quittung 19');
  pauseEnds(p);
  asked[1].resolve([1]);
  await p.settle();
  assert.deepEqual(rows(p), [['Hotel Adler', 'in receipt']]);

  const before = renders();
  asked[0].resolve([1, 2, 3]);
  await p.settle();
  assert.equal(renders(), before, 'the late answer draws nothing');
  assert.deepEqual(rows(p), [['Hotel Adler', 'in receipt']]);
  type(p, 'quittung');
  assert.deepEqual(rows(p), [], 'nor is it kept for its query');
});

test('an answer for a query the box no longer holds waits unused', async () => {
  const { p, asked, renders } = await pageWithHeldAnswers();
  type(p, 'adler');
  pauseEnds(p);
  type(p, 'adlerx');                 // typed on before the answer came; its pause still runs
  const before = renders();
  asked[0].resolve([3]);
  await p.settle();
  assert.equal(renders(), before);
  assert.deepEqual(rows(p), []);
});

test('the receipts\' matches pass the period and category filters like any other', async () => {
  const { p, asked } = await pageWithHeldAnswers();
  p.$('#catFilter').value = 'Meals';
  type(p, 'schraube');
  pauseEnds(p);
  asked[0].resolve([2, 3]);
  await p.settle();
  assert.deepEqual(rows(p), [['Kiosk', 'in receipt']]);
});

test('an empty or blank box asks nothing, and clearing it leaves no note behind', async () => {
  const { p, asked } = await pageWithHeldAnswers();
  type(p, 'schraube');
  pauseEnds(p);
  asked[0].resolve([3]);
  await p.settle();
  assert.deepEqual(rows(p), [['Baumarkt', 'in receipt']]);
  for (const blank of ['', '   ']) {
    type(p, blank);
    pauseEnds(p);
    assert.equal(asked.length, 1, JSON.stringify(blank));
    assert.deepEqual(rows(p).filter((r) => r[1]), [], JSON.stringify(blank));
  }
});

test('a refused search keeps the box\'s own matches and logs the host\'s text', async () => {
  const { p, asked } = await pageWithHeldAnswers();
  type(p, 'kiosk');
  pauseEnds(p);
  asked[0].reject('the expense database is not open');
  await p.settle();
  assert.deepEqual(rows(p), [['Kiosk', '']]);
  assert.deepEqual(p.errors.map((e) => String(e[0])), ['the expense database is not open']);
});

test('a change in the receipts asks the shown query again', async () => {
  const { p, asked } = await pageWithHeldAnswers();
  type(p, 'schraube');
  pauseEnds(p);
  asked[0].resolve([]);
  await p.settle();
  assert.deepEqual(rows(p), []);
  p.window.loadReceiptMarks([3]);
  await p.settle();
  assert.deepEqual(asked.map((a) => a.query), ['schraube', 'schraube']);
  asked[1].resolve([3]);
  await p.settle();
  assert.deepEqual(rows(p), [['Baumarkt', 'in receipt']]);
});
