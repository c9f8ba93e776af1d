// The sidebar's search box, period and category filters, over the expenses as last read, and
// the receipts' words the host finds for the search box.
'use strict';

const collator = new Intl.Collator();

// What the filters and the summary read of each expense, worked out once per load rather than
// per keystroke: the date's text and the trimmed category, in two arrays in list order. The
// lower-cased search text waits for the first search, so a start with many expenses does not
// pay for it. Each search text holds the three searched fields, one per line: a search never
// holds a line break (the box drops them), so it can only match within one field.
let keyCache = { of: null, dates: [], cats: [] };
let textCache = { of: null, texts: [] };

// The search box also finds expenses by the words on their receipts: the host answers which
// expenses' receipt texts hold them, asked once the typing pauses. The answer counts only for the
// query it was asked for, and an answer to an older query that arrives late is dropped.
const RECEIPT_SEARCH_DELAY_MS = 250;
let receiptHits = { query: '', ids: new Set() };
let receiptAsk = { timer: null, asked: 0 };
// The expenses the last filtering let through by their receipts alone, for the rows' note.
let receiptOnly = new Set();

function lowerText(v) { return v === null || v === undefined ? '' : String(v).toLowerCase(); }
function trimmedCat(e) { return e.category === null || e.category === undefined ? '' : String(e.category).trim(); }

function filterKeys() {
  if (keyCache.of !== expenses) {
    const n = expenses.length;
    const dates = new Array(n);
    const cats = new Array(n);
    // A business has a few dozen categories over any number of expenses: each distinct
    // stored text is trimmed once.
    const trimmed = new Map();
    for (let i = 0; i < n; i++) {
      const e = expenses[i];
      dates[i] = dateOf(e);
      let cat = trimmed.get(e.category);
      if (cat === undefined) {
        cat = trimmedCat(e);
        trimmed.set(e.category, cat);
      }
      cats[i] = cat;
    }
    keyCache = { of: expenses, dates: dates, cats: cats };
  }
  return keyCache;
}

function searchTexts() {
  if (textCache.of !== expenses) {
    textCache = {
      of: expenses,
      texts: expenses.map(function (e) {
        return lowerText(e.vendor) + '\n' + lowerText(e.category) + '\n' + lowerText(e.payment_method);
      })
    };
  }
  return textCache.texts;
}

function filtered() {
  const typed = el('searchInput').value;
  const q = typed.toLowerCase();
  const hits = q && receiptHits.query === typed ? receiptHits.ids : null;
  const only = new Set();
  const cat = el('catFilter').value;
  const inP = periodTest(el('periodFilter').value);
  const keys = filterKeys();
  const texts = q ? searchTexts() : null;
  const out = [];
  for (let i = 0; i < expenses.length; i++) {
    if (inP !== null && !inP(keys.dates[i])) continue;
    if (cat && keys.cats[i] !== cat) continue;
    if (q && !texts[i].includes(q)) {
      if (!hits || !hits.has(expenses[i].id)) continue;
      only.add(expenses[i].id);
    }
    out.push(expenses[i]);
  }
  receiptOnly = only;
  return out;
}

function onSearchInput() {
  render();
  clearTimeout(receiptAsk.timer);
  receiptAsk.timer = setTimeout(askReceiptSearch, RECEIPT_SEARCH_DELAY_MS);
}

// Asks the host for the box's query now, and draws the list once with its answer.
async function askReceiptSearch() {
  clearTimeout(receiptAsk.timer);
  receiptAsk.timer = null;
  const query = el('searchInput').value;
  const asked = ++receiptAsk.asked;
  let ids = [];
  if (query.trim()) {
    try {
      ids = (await DB.searchReceiptText(query)) || [];
    } catch (err) {
      console.error(err);
      return;
    }
  }
  if (asked !== receiptAsk.asked) return;
  receiptHits = { query: query, ids: new Set(ids) };
  if (query.trim() && el('searchInput').value === query) render();
}

// After the receipts changed, the shown query's answer is asked again.
function refreshReceiptSearch() {
  if (el('searchInput').value.trim()) askReceiptSearch();
}

function receiptFoundHtml(expenseId) {
  return receiptOnly.has(expenseId) ? '<span class="receipt-found">in receipt</span>' : '';
}

function refreshCats() {
  const sel = el('catFilter');
  const prev = sel.value;
  const distinct = new Set(filterKeys().cats);
  distinct.delete('');
  const cats = Array.from(distinct).sort(collator.compare);
  let html = '<option value="">All categories</option>';
  for (const c of cats) html += '<option value="' + esc(c) + '">' + esc(c) + '</option>';
  sel.innerHTML = html;
  // The parser cannot carry every text (U+0000 arrives as U+FFFD, a CR as a line feed), and the
  // list compares the chosen value exactly: an option it changed takes its category back as is.
  const opts = sel.options;
  for (let i = 0; i < cats.length; i++) {
    if (opts[i + 1].value !== cats[i]) {
      opts[i + 1].value = cats[i];
      opts[i + 1].textContent = cats[i];
    }
  }
  // A category that is gone leaves nothing selected: the control reads empty, so all pass.
  sel.value = prev;
}
