// Page logic: start, sidebar list and filters, business dialog and the small helpers the views
// share. The views of the main area (views/) are drawn through views/registry.js; stored
// text always goes through esc() first, which their html`` templates do by default.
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

function prefillBiz() {
  el('bizName').value = bizData.name || '';
  el('bizEmail').value = bizData.email || '';
  el('bizCurrency').value = bizData.currency || 'USD';
}

// The toast's one action while it shows one (see showToast), else null.
let toastAction = null;
const TOAST_ACTION_MS = 6000;

// A short notice. Given `action` ({ label, run }), the notice carries a button for it and stays
// for TOAST_ACTION_MS; while it shows, Ctrl+Z runs it too. An action runs at most once, and any
// later notice takes its place.
function showToast(msg, action) {
  const t = el('toast');
  toastAction = null;
  t.classList.remove('toast--action');
  if (!action) {
    t.textContent = msg;
    t.classList.add('show');
    // A notice with an action shown meanwhile keeps its own time.
    setTimeout(function () { if (!toastAction) t.classList.remove('show'); }, 2600);
    return;
  }
  const own = { run: action.run };
  toastAction = own;
  // The button draws its label from an attribute, so the toast's text stays the message itself.
  t.innerHTML = html`<span class="toast__text">${msg}</span><button type="button" class="toast__action"
    aria-label="${action.label}" data-label="${action.label}"></button>`;
  t.querySelector('.toast__action').addEventListener('click', function () { runToastAction(own); });
  t.classList.add('show', 'toast--action');
  setTimeout(function () {
    if (toastAction !== own) return;
    toastAction = null;
    t.classList.remove('show', 'toast--action');
  }, TOAST_ACTION_MS);
}

// Runs the toast's action if `which` (or, without it, any) is still the one on offer.
function runToastAction(which) {
  const action = toastAction;
  if (!action || (which && which !== action) || !el('toast').classList.contains('show')) return false;
  toastAction = null;
  // Hidden only: without 'show' its button takes no pointer, and the layout with the button goes
  // with the next notice. Changing that layout here held up the host's answer to the action by
  // about 100 ms in the Linux window.
  el('toast').classList.remove('show');
  action.run();
  return true;
}

document.addEventListener('keydown', function (event) {
  if (!toastAction || event.key.toLowerCase() !== 'z' || !(event.ctrlKey || event.metaKey) || event.shiftKey ||
    event.altKey) return;
  if (runToastAction()) event.preventDefault();
});

function toggleSidebar() {
  el('sidebar').classList.toggle('open');
  el('sidebarBackdrop').classList.toggle('show');
}

function closeSidebarMobile() {
  if (window.innerWidth > 768) return;
  el('sidebar').classList.remove('open');
  el('sidebarBackdrop').classList.remove('show');
  // The keyboard would be left inside a sidebar that is off screen: it goes on to what opened.
  if (el('sidebar').contains(document.activeElement)) el('mainArea').focus();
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
// The list's selected row (its expense id): where the arrow keys stand, which Enter opens and
// which a screen reader announces. It follows the expense opened in the form.
let selectedId = null;
let openedId = null;          // currentId as render last saw it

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

// What makes a drawn row an option of the list box. Only a window of rows exists, so each says
// where it stands in the whole list.
function itemAttrs(e, index) {
  return ' id="itemRow' + Number(e.id) + '" role="option" aria-selected="' + (e.id === selectedId) +
    '" aria-posinset="' + (index + 1) + '" aria-setsize="' + shown.length + '"';
}

function itemHtml(e, index) {
  const active = e.id === currentId ? ' active' : '';
  const pill = e.category ? '· <span class="cat-pill">' + esc(e.category) + '</span>' : '';
  return '<div class="item' + active + '"' + itemAttrs(e, index) + ' onclick="loadItem(' + Number(e.id) + ')">' +
    '<div class="item__main">' +
    '<div class="item__vendor">' + (e.vendor ? esc(e.vendor) : '(no vendor)') + '</div>' +
    '<div class="item__sub">' + esc(e.expense_date) + ' ' + pill + receiptMarkHtml(e.id) + '</div>' +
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
  for (let i = w.first; i < w.last; i++) html += itemHtml(shown[i], i);
  rows.style.top = w.top + 'px';
  rows.innerHTML = html;
  markSelection();
}

// Marks the selected row on the rows drawn, and points the list box at it while it is drawn (a
// reference to a row scrolled out of the window would point at nothing).
function markSelection() {
  const list = el('itemList');
  let row = null;
  for (const item of list.querySelectorAll('.item')) {
    const on = item.id === 'itemRow' + selectedId;
    item.setAttribute('aria-selected', String(on));
    if (on) row = item;
  }
  if (row) list.setAttribute('aria-activedescendant', row.id);
  else list.removeAttribute('aria-activedescendant');
}

function selectedIndex() {
  if (selectedId === null) return -1;
  for (let i = 0; i < shown.length; i++) if (shown[i].id === selectedId) return i;
  return -1;
}

// The scroll position that brings row `index` wholly into a view of height `viewH`, moving as
// little as it can from `scrollTop`; the inverse of listWindow's mapping.
function scrollTopFor(count, index, scrollTop, viewH) {
  const total = count * ROW_H;
  const height = Math.min(total, MAX_CANVAS);
  const maxScroll = Math.max(0, height - viewH);
  const ratio = total > height && height > viewH ? (total - viewH) / (height - viewH) : 1;
  const contentTop = Math.max(0, Math.min(scrollTop, maxScroll)) * ratio;
  const rowTop = index * ROW_H;
  let want = contentTop;
  if (rowTop < contentTop) want = rowTop;
  else if (rowTop + ROW_H > contentTop + viewH) want = rowTop + ROW_H - viewH;
  return Math.max(0, Math.min(maxScroll, want / ratio));
}

// Selects row `index` of the list and scrolls it into view; it is drawn before the list box
// points at it.
function selectRow(index) {
  const list = el('itemList');
  selectedId = shown[index].id;
  const viewH = list.clientHeight || window.innerHeight;
  const top = scrollTopFor(shown.length, index, list.scrollTop, viewH);
  if (top !== list.scrollTop) list.scrollTop = top;
  drawRows();
  markSelection();
}

// The list box's keys: the arrows, Home, End and the page keys move the selection (stopping at
// the ends), Enter opens the selected expense.
function onListKey(event) {
  if (event.altKey || event.ctrlKey || event.metaKey || !shown.length) return;
  const at = selectedIndex();
  if (event.key === 'Enter') {
    if (at < 0) return;
    event.preventDefault();
    loadItem(shown[at].id);
    return;
  }
  const list = el('itemList');
  const page = Math.max(1, Math.floor((list.clientHeight || window.innerHeight) / ROW_H) - 1);
  const from = at < 0 ? 0 : at;
  const moves = {
    ArrowDown: at < 0 ? 0 : at + 1, ArrowUp: from - 1, Home: 0, End: shown.length - 1,
    PageDown: at < 0 ? 0 : at + page, PageUp: from - page
  };
  if (!(event.key in moves)) return;
  event.preventDefault();
  selectRow(Math.max(0, Math.min(shown.length - 1, moves[event.key])));
}

// Tabbing into the list selects a row at once (the open expense's, else the first), so there is
// always one to announce; a click selects the row it opens instead.
let listPointerDown = false;
function onListFocus() {
  if (!listPointerDown && selectedIndex() < 0 && shown.length) {
    const open = currentId === null ? -1 : shown.findIndex(function (e) { return e.id === currentId; });
    selectedId = shown[open < 0 ? 0 : open].id;
  }
  listPointerDown = false;
  markSelection();
}

function render() {
  shown = filtered();
  drawnKey = '';
  if (currentId !== openedId) {
    openedId = currentId;
    if (currentId !== null) selectedId = currentId;
  }
  const list = el('itemList');
  if (!shown.length) {
    list.innerHTML = '<div class="empty-list" role="option" aria-disabled="true">No expenses match.</div>';
    list.removeAttribute('aria-activedescendant');
    return;
  }
  list.innerHTML = '<div class="item-list__canvas" style="height:' + Math.min(shown.length * ROW_H, MAX_CANVAS) +
    'px"><div class="item-list__rows"></div></div>';
  drawRows();
}

// Reloads the expenses from the host and redraws the sidebar and the view being shown.
async function loadList() {
  try {
    expenses = (await DB.listExpenses()) || [];
  } catch (err) {
    console.error(err);
    expenses = [];
  }
  refreshCats();
  render();
  views.refresh();
}

// ---------------------------------------------------------------------------------------------
// Business dialog and export
// ---------------------------------------------------------------------------------------------

// The dialog holds the keyboard while it is open (focus_trap.js); Escape is its Cancel.
let bizTrap = null;

function openBizModal() {
  el('bizModal').classList.add('open');
  if (!bizTrap) bizTrap = trapFocus(el('bizModal').querySelector('.modal'), closeBizModal);
}

function closeBizModal() {
  el('bizModal').classList.remove('open');
  if (bizTrap) {
    const trap = bizTrap;
    bizTrap = null;
    trap.release();
  }
}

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
  // Amounts show in the new currency. A stored expense's form stays as typed (it shows none);
  // any other view is drawn again, a new expense's form giving way to the summary.
  if (views.current !== 'form' || currentId === null) views.refresh();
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

// Reads the business details and fills the dialog with them.
async function loadBusiness() {
  try {
    const biz = await DB.getBusiness();
    if (biz) bizData = biz;
  } catch (err) {
    console.error(err);
  }
  prefillBiz();
}

async function init() {
  await loadBusiness();
  await loadList();
  await loadReceiptMarks();
  // The day's automatic backup may be running yet (views/backups.js).
  watchAutomaticBackup();
}

el('itemList').addEventListener('scroll', drawRows, { passive: true });
el('itemList').addEventListener('keydown', onListKey);
el('itemList').addEventListener('mousedown', function () { listPointerDown = true; });
el('itemList').addEventListener('focus', onListFocus);
window.addEventListener('resize', drawRows);

init();
