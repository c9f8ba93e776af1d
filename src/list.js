// The sidebar's list box: the expenses the filters let through, drawn a window of rows at a
// time, with its keys and its selected row; and loadList, which reads the expenses again.
// From the start's first view until the whole list is in, it shows the host's first rows of
// this month in a list as tall as the month's count, so nothing moves when the rest arrives.
'use strict';

// The list draws only the rows in view (plus a margin) inside a canvas as tall as all of
// them: the engine lays out thousands of rows far too slowly to redraw them per keystroke.
const ROW_H = 61;             // the height of .item in styles.css
const ROW_MARGIN = 10;        // rows drawn beyond each edge of the view
const MAX_CANVAS = 8000000;   // well below the tallest box the engine can lay out

let shown = [];               // what the last render let through, in order (the first view: its rows)
let drawnKey = '';
// The list's selected row (its expense id): where the arrow keys stand, which Enter opens and
// which a screen reader announces. It follows the expense opened in the form.
let selectedId = null;
let openedId = null;          // currentId as render last saw it

// How many rows the list holds: the month's count while only the first view's rows are in.
function listCount() { return firstView ? firstView.count : shown.length; }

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

// How many rows the list draws scrolled to the top, at most (the list is shorter than the
// window): what the start's first view asks of the host.
function firstScreenRows() { return Math.ceil(window.innerHeight / ROW_H) + ROW_MARGIN; }

// What makes a drawn row an option of the list box. Only a window of rows exists, so each says
// where it stands in the whole list.
function itemAttrs(e, index) {
  return ' id="itemRow' + Number(e.id) + '" role="option" aria-selected="' + (e.id === selectedId) +
    '" aria-posinset="' + (index + 1) + '" aria-setsize="' + listCount() + '"';
}

function itemHtml(e, index) {
  const active = e.id === currentId ? ' active' : '';
  const pill = e.category ? '· <span class="cat-pill">' + esc(e.category) + '</span>' : '';
  return '<div class="item' + active + '"' + itemAttrs(e, index) + ' onclick="loadItem(' + Number(e.id) + ')">' +
    '<div class="item__main">' +
    '<div class="item__vendor">' + (e.vendor ? esc(e.vendor) : '(no vendor)') + '</div>' +
    '<div class="item__sub">' + esc(e.expense_date) + ' ' + pill + receiptMarkHtml(e.id) + receiptFoundHtml(e.id) + '</div>' +
    '</div>' +
    '<div class="item__amt">' + esc(money(e.amount)) + originalMarkHtml(e.id) + '</div>' +
    '</div>';
}

function drawRows() {
  const list = el('itemList');
  const rows = list.firstElementChild && list.firstElementChild.firstElementChild;
  if (!rows || !listCount()) return;
  const w = listWindow(listCount(), list.scrollTop, list.clientHeight || window.innerHeight);
  const key = w.first + ':' + w.last + ':' + w.top;
  if (key === drawnKey) return;
  drawnKey = key;
  let html = '';
  // Rows past the first view's wait for the whole list, which draws them.
  for (let i = w.first; i < Math.min(w.last, shown.length); i++) html += itemHtml(shown[i], i);
  rows.style.top = w.top + 'px';
  rows.innerHTML = html;
  markSelection();
}

// The rows drawn again where they stand, for a change in what they show (the receipt marks).
function redrawRows() {
  drawnKey = '';
  drawRows();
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

// Until the whole list is in, the first view's rows stand for any filter: the list's arrival
// draws it again with the filters as they are then.
function render() {
  shown = firstView ? firstView.rows : filtered();
  drawnKey = '';
  if (currentId !== openedId) {
    openedId = currentId;
    if (currentId !== null) selectedId = currentId;
  }
  const list = el('itemList');
  if (!listCount()) {
    list.innerHTML = '<div class="empty-list" role="option" aria-disabled="true">No expenses match.</div>';
    list.removeAttribute('aria-activedescendant');
    return;
  }
  list.innerHTML = '<div class="item-list__canvas" style="height:' + Math.min(listCount() * ROW_H, MAX_CANVAS) +
    'px"><div class="item-list__rows"></div></div>';
  drawRows();
}

// Reads of the list are numbered: an answer overtaken by that of a later read (a save's reload
// while the start's read of a long list is on its way) is older than what is drawn, and dropped.
let listReads = 0;
let listReadShown = 0;

// Takes the expenses from `answer` (else reads them); false when a later read's were taken first.
async function readList(answer) {
  const read = ++listReads;
  let list;
  try {
    list = (await (answer || DB.listExpenses())) || [];
  } catch (err) {
    console.error(err);
    list = [];
  }
  if (read < listReadShown) return false;
  listReadShown = read;
  setFirstView(null);
  setExpenses(list);
  el('itemList').removeAttribute('aria-busy');
  refreshCats();
  return true;
}

// Reloads the expenses from the host (or takes `answer`, the host's answer when it was asked
// already) and redraws the sidebar and the view being shown. `marks`, the host's answer for the
// original amounts, is given where they may have changed (a save with details, a restore); the
// rest keep them, since a file of foreign expenses makes that answer long.
async function loadList(answer, marks) {
  if (marks) marks.catch(function () {}); // awaited below
  const read = await readList(answer);
  if (marks) await loadDetailMarks(marks);
  if (read) views.refresh();
}

// The start's first view (`answer`, the host's first_view answer), drawn as the whole list would
// draw it; false when the host refused, and nothing was drawn: the start reads the whole list
// instead, and a failure that matters is that read's to tell.
async function loadFirstView(answer) {
  let view;
  try {
    view = await answer;
  } catch (err) {
    return false;
  }
  if (!view) return false;
  setFirstView(view);
  el('itemList').setAttribute('aria-busy', 'true');
  views.refresh();
  return true;
}

// The whole list after the first view: the list is drawn again where it stands, and the summary
// with it, which shows what the first view showed. Nothing else moves: a view opened meanwhile
// stays as it is, and so does a narrow window's sidebar.
async function swapInList() {
  if (!(await readList())) return;
  render();
  if (views.current === 'summary') drawSummary();
}

el('itemList').addEventListener('scroll', drawRows, { passive: true });
el('itemList').addEventListener('keydown', onListKey);
el('itemList').addEventListener('mousedown', function () { listPointerDown = true; });
el('itemList').addEventListener('focus', onListFocus);
window.addEventListener('resize', drawRows);
