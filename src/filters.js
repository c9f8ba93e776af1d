// The sidebar's search box, period and category filters, over the expenses as last read.
'use strict';

const collator = new Intl.Collator();

// What the filters and the summary read of each expense, worked out once per load rather than
// per keystroke: the date's text and the trimmed category, in two arrays in list order. The
// lower-cased search text waits for the first search, so a start with many expenses does not
// pay for it. Each search text holds the three searched fields, one per line: a search never
// holds a line break (the box drops them), so it can only match within one field.
let keyCache = { of: null, dates: [], cats: [] };
let textCache = { of: null, texts: [] };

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
  const q = el('searchInput').value.toLowerCase();
  const cat = el('catFilter').value;
  const inP = periodTest(el('periodFilter').value);
  const keys = filterKeys();
  const texts = q ? searchTexts() : null;
  const out = [];
  for (let i = 0; i < expenses.length; i++) {
    if (inP !== null && !inP(keys.dates[i])) continue;
    if (cat && keys.cats[i] !== cat) continue;
    if (q && !texts[i].includes(q)) continue;
    out.push(expenses[i]);
  }
  return out;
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
