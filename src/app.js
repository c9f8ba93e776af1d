// Page logic: start, sidebar list and filters, expense form, summary, business dialog and
// the small helpers they share. Every view is one markup string written into its container;
// stored text always goes through esc() first.
'use strict';

// ---------------------------------------------------------------------------------------------
// Shared state and helpers
// ---------------------------------------------------------------------------------------------

const SYM = {
  USD: '$', EUR: '€', GBP: '£', CAD: 'C$', AUD: 'A$', NGN: '₦', ZAR: 'R', KES: 'KSh',
  GHS: 'GH₵', XOF: 'CFA', INR: '₹', MXN: 'MX$', BRL: 'R$', JPY: '¥', PHP: '₱'
};

let bizData = { name: '', email: '', currency: 'USD' };
let expenses = [];
let currentId = null;

// Built once: constructing a formatter per amount costs more than the rest of a redraw.
const moneyFormat = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const monthNameFormat = new Intl.DateTimeFormat(undefined, { month: 'short' });
const collator = new Intl.Collator();

function el(id) { return document.getElementById(id); }

function sym(code) {
  if (!code) return '$';
  // Own keys only: a stored code such as "constructor" must not pick up Object's members.
  return Object.prototype.hasOwnProperty.call(SYM, code) ? SYM[code] : String(code);
}

function cur() { return bizData.currency || 'USD'; }

function num(a) {
  if (typeof a === 'number') return a; // the host's amounts: no text round trip
  if (a === null || a === undefined || a === '') return 0;
  const n = parseFloat(a);
  return Number.isNaN(n) ? 0 : n;
}

function money(a) { return sym(cur()) + moneyFormat.format(num(a)); }

function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function prefillBiz() {
  el('bizName').value = bizData.name || '';
  el('bizEmail').value = bizData.email || '';
  el('bizCurrency').value = bizData.currency || 'USD';
}

function showToast(msg) {
  const t = el('toast');
  t.textContent = msg;
  t.classList.add('show');
  setTimeout(function () { t.classList.remove('show'); }, 2600);
}

function toggleSidebar() {
  el('sidebar').classList.toggle('open');
  el('sidebarBackdrop').classList.toggle('show');
}

function closeSidebarMobile() {
  if (window.innerWidth > 768) return;
  el('sidebar').classList.remove('open');
  el('sidebarBackdrop').classList.remove('show');
}

// ---------------------------------------------------------------------------------------------
// Dates. "Today" is the user's own calendar day everywhere, the same day the host stores for
// an expense saved without a date.
// ---------------------------------------------------------------------------------------------

function pad2(n) { return String(n).padStart(2, '0'); }
function monthKey(d) { return d.getFullYear() + '-' + pad2(d.getMonth() + 1); }
function todayStr() { const d = new Date(); return monthKey(d) + '-' + pad2(d.getDate()); }

function dateOf(e) { return e && e.expense_date ? String(e.expense_date) : ''; }

// Whether the first `n` characters of `d` are `prefix`, without cutting a new string out of
// `d`: the filters ask this of every expense.
function firstCharsAre(d, n, prefix) {
  return d.length <= n ? d === prefix : prefix.length === n && d.startsWith(prefix);
}

// The test for one period value, on an expense's date text (dateOf), with "now" read once
// rather than once per expense.
function periodTest(period) {
  if (period === 'month') {
    const ym = monthKey(new Date());
    return function (d) { return firstCharsAre(d, 7, ym); };
  }
  if (period === 'year') {
    const y = String(new Date().getFullYear());
    return function (d) { return firstCharsAre(d, 4, y); };
  }
  return null; // every expense passes
}

function inPeriod(e, period) {
  const test = periodTest(period);
  return test === null || test(dateOf(e));
}

// ---------------------------------------------------------------------------------------------
// Expense list, filters and search
// ---------------------------------------------------------------------------------------------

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

// The list draws only the rows in view (plus a margin) inside a canvas as tall as all of
// them: the engine lays out thousands of rows far too slowly to redraw them per keystroke.
const ROW_H = 61;             // the height of .item in styles.css
const ROW_MARGIN = 10;        // rows drawn beyond each edge of the view
const MAX_CANVAS = 8000000;   // well below the tallest box the engine can lay out

let shown = [];               // what the last render let through, in order
let drawnKey = '';

// Which rows to draw for a scroll position, and where. Past MAX_CANVAS the canvas stands for
// the rows proportionally, so every row stays reachable however long the list is.
function listWindow(count, scrollTop, viewH) {
  const total = count * ROW_H;
  const height = Math.min(total, MAX_CANVAS);
  // A list that just got shorter may still report its old scroll position.
  scrollTop = Math.max(0, Math.min(scrollTop, height - viewH));
  const ratio = total > height && height > viewH ? (total - viewH) / (height - viewH) : 1;
  const contentTop = scrollTop * ratio;
  const first = Math.max(0, Math.floor(contentTop / ROW_H) - ROW_MARGIN);
  const last = Math.min(count, Math.ceil((contentTop + viewH) / ROW_H) + ROW_MARGIN);
  const top = Math.round(scrollTop + first * ROW_H - contentTop);
  return { first: first, last: last, top: top, height: height };
}

function itemHtml(e) {
  const active = e.id === currentId ? ' active' : '';
  const pill = e.category ? '· <span class="cat-pill">' + esc(e.category) + '</span>' : '';
  return '<div class="item' + active + '" onclick="loadItem(' + Number(e.id) + ')">' +
    '<div class="item__main">' +
    '<div class="item__vendor">' + (e.vendor ? esc(e.vendor) : '(no vendor)') + '</div>' +
    '<div class="item__sub">' + esc(e.expense_date) + ' ' + pill + '</div>' +
    '</div>' +
    '<div class="item__amt">' + esc(money(e.amount)) + '</div>' +
    '</div>';
}

function drawRows() {
  const list = el('itemList');
  const rows = list.firstElementChild && list.firstElementChild.firstElementChild;
  if (!rows || !shown.length) return;
  const w = listWindow(shown.length, list.scrollTop, list.clientHeight || window.innerHeight);
  const key = w.first + ':' + w.last + ':' + w.top;
  if (key === drawnKey) return;
  drawnKey = key;
  let html = '';
  for (let i = w.first; i < w.last; i++) html += itemHtml(shown[i]);
  rows.style.top = w.top + 'px';
  rows.innerHTML = html;
}

function render() {
  shown = filtered();
  drawnKey = '';
  const list = el('itemList');
  if (!shown.length) {
    list.innerHTML = '<div class="empty-list">No expenses match.</div>';
    return;
  }
  list.innerHTML = '<div class="item-list__canvas" style="height:' + Math.min(shown.length * ROW_H, MAX_CANVAS) +
    'px"><div class="item-list__rows"></div></div>';
  drawRows();
}

async function loadList() {
  try {
    expenses = (await DB.listExpenses()) || [];
  } catch (err) {
    console.error(err);
    expenses = [];
  }
  refreshCats();
  render();
  showSummary();
}

// ---------------------------------------------------------------------------------------------
// Expense form
// ---------------------------------------------------------------------------------------------

const PAYMENT_METHODS = [['', '—'], ['Cash', 'Cash'], ['Card', 'Card'], ['Bank transfer', 'Bank transfer'],
  ['Cheque', 'Cheque'], ['Other', 'Other']];

function newExpense() {
  currentId = null;
  render();
  renderForm({ expense_date: todayStr(), amount: '' });
  closeSidebarMobile();
}

async function loadItem(id) {
  let rec;
  try {
    rec = await DB.getExpense(id);
  } catch (err) {
    showToast('Could not open expense');
    return;
  }
  currentId = id;
  render();
  renderForm(rec);
  closeSidebarMobile();
}

function field(label, id, control) {
  return '<div><label for="' + id + '">' + label + '</label>' + control + '</div>';
}

function renderForm(r) {
  const amount = r.amount !== undefined && r.amount !== null && r.amount !== '' ? String(parseFloat(r.amount)) : '';
  const pay = r.payment_method || '';
  let payOptions = '';
  for (const [value, text] of PAYMENT_METHODS) {
    payOptions += '<option value="' + esc(value) + '"' + (value === pay ? ' selected' : '') + '>' + text + '</option>';
  }
  el('mainArea').innerHTML =
    '<div class="form-card">' +
    '<h2>' + (currentId !== null ? 'Edit expense' : 'New expense') + '</h2>' +
    '<div class="grid2" style="margin-bottom:14px">' +
    field('Date', 'fDate', '<input type="date" id="fDate" value="' + esc(r.expense_date || todayStr()) + '">') +
    field('Amount', 'fAmount', '<input type="number" id="fAmount" step="0.01" min="0" placeholder="0.00" value="' + esc(amount) + '">') +
    field('Category', 'fCat', '<input type="text" id="fCat" list="catDL" placeholder="e.g. Supplies" value="' + esc(r.category || '') + '">') +
    field('Vendor / paid to', 'fVendor', '<input type="text" id="fVendor" placeholder="e.g. ABC Supplies" value="' + esc(r.vendor || '') + '">') +
    field('Payment method', 'fPay', '<select id="fPay">' + payOptions + '</select>') +
    '</div>' +
    field('Notes', 'fNotes', '<textarea id="fNotes" placeholder="Optional">' + esc(r.notes || '') + '</textarea>') +
    '</div>' +
    '<div class="form-actions">' +
    '<button class="btn btn-primary" onclick="saveExpense()">Save expense</button>' +
    '<button class="btn btn-secondary" onclick="showSummary()">Summary</button>' +
    (currentId !== null ? '<button class="btn btn-danger btn-sm" style="margin-left:auto" onclick="deleteExpense(' +
      Number(currentId) + ')">Delete</button>' : '') +
    '</div>';
  // The parser would hand the fields U+FFFD for U+0000 and drop a note's leading line break, and
  // saving the form unchanged would then store that: the fields take the stored texts as they are.
  el('fCat').value = r.category || '';
  el('fVendor').value = r.vendor || '';
  el('fNotes').value = r.notes || '';
}

function errorText(err) {
  if (err && typeof err.message === 'string' && err.message) return err.message;
  return err === null || err === undefined ? '' : String(err);
}

async function saveExpense() {
  const amount = parseFloat(el('fAmount').value || '0');
  if (!(amount > 0)) {
    showToast('Enter an amount greater than 0');
    return;
  }
  const expense = {
    id: currentId === null ? 0 : currentId,
    expense_date: el('fDate').value,
    amount: amount,
    category: el('fCat').value,
    vendor: el('fVendor').value,
    payment_method: el('fPay').value,
    notes: el('fNotes').value
  };
  try {
    await DB.saveExpense(expense);
  } catch (err) {
    showToast(errorText(err) || 'Save failed');
    return;
  }
  showToast('Expense saved');
  currentId = null;
  await loadList();
}

async function deleteExpense(id) {
  if (!window.confirm('Delete this expense?')) return;
  try {
    await DB.deleteExpense(id);
  } catch (err) {
    showToast('Delete failed');
    return;
  }
  currentId = null;
  await loadList();
  showToast('Deleted');
}

// ---------------------------------------------------------------------------------------------
// Summary
// ---------------------------------------------------------------------------------------------

const PERIOD_LABELS = { month: 'This month', year: 'This year', all: 'All time' };

function sumOf(list) {
  let total = 0;
  for (const e of list) total += num(e.amount);
  return total;
}

function categoryTotals(list) {
  const totals = new Map();
  for (const e of list) {
    const key = trimmedCat(e) || 'Uncategorized';
    totals.set(key, (totals.get(key) || 0) + num(e.amount));
  }
  // Array sort is stable: equal totals keep the order in which they were first met.
  return Array.from(totals).sort(function (a, b) { return b[1] - a[1]; });
}

// The tiles and the six months, over every expense in one pass. Each total still adds its
// amounts in list order, so the sums are those of one pass per total.
function calendarTotals(now) {
  const months = [];
  for (let back = 5; back >= 0; back--) {
    const d = new Date(now.getFullYear(), now.getMonth() - back, 1);
    months.push({ key: monthKey(d), label: monthNameFormat.format(d), total: 0 });
  }
  const byKey = new Map(months.map(function (m) { return [m.key, m]; }));
  const ym = monthKey(now);
  const y = String(now.getFullYear());
  const dates = filterKeys().dates;
  // A date below the lowest key cannot start with any of them, so most of a long history is
  // not cut up for the lookup.
  const lowest = months.reduce(function (lo, m) { return m.key < lo ? m.key : lo; }, months[0].key);
  let month = 0, year = 0, all = 0;
  for (let i = 0; i < expenses.length; i++) {
    const a = num(expenses[i].amount);
    const d = dates[i];
    all += a;
    if (firstCharsAre(d, 4, y)) year += a;
    if (firstCharsAre(d, 7, ym)) month += a;
    if (d < lowest) continue;
    // A month key is exactly seven characters, so "starts with" is "its first seven equal".
    const m = byKey.get(d.slice(0, 7));
    if (m) m.total += a;
  }
  return { month: month, year: year, all: all, months: months };
}

function barline(label, total, width) {
  return '<div class="barline"><div class="barline__label">' + label + '</div>' +
    '<div class="barline__track"><div class="barline__fill" style="width:' + width + '%"></div></div>' +
    '<div class="barline__val">' + esc(money(total)) + '</div></div>';
}

// `list` is what the sidebar's filters let through; tiles and months cover every expense.
function summaryFigures(list) {
  const cal = calendarTotals(new Date());
  const cats = categoryTotals(list);
  return {
    month: cal.month,
    year: cal.year,
    all: cal.all,
    period: sumOf(list),
    cats: cats,
    catScale: cats.length ? cats[0][1] : 0,
    months: cal.months,
    monthScale: Math.max(1, ...cal.months.map(function (m) { return m.total; }))
  };
}

function showSummary() {
  currentId = null;
  render();
  closeSidebarMobile();
  const f = summaryFigures(shown);
  let catBars = '';
  for (const [key, total] of f.cats) {
    const w = f.catScale ? Math.max(3, Math.round(total / f.catScale * 100)) : 0;
    catBars += barline(esc(key), total, w);
  }
  if (!catBars) catBars = '<div style="color:#9ca3af;font-size:13px">No expenses in this period.</div>';
  let monthBars = '';
  // Clamped at 0: a negative total would make an invalid width, which draws a full bar.
  for (const m of f.months) monthBars += barline(esc(m.label), m.total, Math.max(0, Math.round(m.total / f.monthScale * 100)));
  const tile = function (amount, label) {
    return '<div class="stat"><div class="stat__n">' + esc(money(amount)) + '</div><div class="stat__l">' + label + '</div></div>';
  };
  el('mainArea').innerHTML =
    '<div style="display:flex;justify-content:space-between;align-items:center;margin-bottom:16px;flex-wrap:wrap;gap:8px">' +
    '<h2 style="font-size:18px;font-weight:800;color:#001E7D">Expense summary</h2>' +
    '<button class="btn btn-primary btn-sm" onclick="newExpense()">+ New expense</button>' +
    '</div>' +
    '<div class="stat-row">' + tile(f.month, 'This month') + tile(f.year, 'This year') + tile(f.all, 'All time') + '</div>' +
    '<div class="form-card"><h2>By category · ' + (PERIOD_LABELS[el('periodFilter').value] || '') + ' — ' +
    esc(money(f.period)) + '</h2>' + catBars + '</div>' +
    '<div class="form-card"><h2>Last 6 months</h2>' + monthBars + '</div>';
}

// ---------------------------------------------------------------------------------------------
// Business dialog and export
// ---------------------------------------------------------------------------------------------

function openBizModal() { el('bizModal').classList.add('open'); }
function closeBizModal() { el('bizModal').classList.remove('open'); }

async function saveBiz() {
  const business = { name: el('bizName').value, email: el('bizEmail').value, currency: el('bizCurrency').value };
  try {
    await DB.saveBusiness(business);
  } catch (err) {
    showToast('Save failed');
    return;
  }
  bizData.name = business.name;
  bizData.email = business.email;
  bizData.currency = business.currency;
  closeBizModal();
  showToast('Saved');
  render();
  if (currentId === null) showSummary();
}

async function exportCSV() {
  let path;
  try {
    path = await DB.exportCsv();
  } catch (err) {
    showToast('Export failed');
    return;
  }
  showToast(path ? 'Saved: ' + path : 'Export cancelled');
}

// ---------------------------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------------------------

async function init() {
  try {
    const biz = await DB.getBusiness();
    if (biz) bizData = biz;
  } catch (err) {
    console.error(err);
  }
  prefillBiz();
  await loadList();
}

el('itemList').addEventListener('scroll', drawRows, { passive: true });
window.addEventListener('resize', drawRows);

init();
