// Receipts in the expense form: the stored expense's receipts as thumbnails (images) or file
// tiles, "Attach receipt…" (the system's open dialog) and files dropped on the form, opening one
// in the system's viewer and removing one. The bytes never come through a call: an image loads
// from /receipt/<id> on the page's own origin, and a dropped file goes to the host once.
// Also the list's mark for expenses that have receipts.
'use strict';

// Ids of the expenses that have receipts, for the list's mark.
let receiptMarks = new Set();
// The receipts of the expense whose form is shown: [expense id, list] (null before they arrive).
let formReceipts = null;

const RECEIPT_LIMIT_BYTES = 25 * 1024 * 1024;
const IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp'];

// Reads the marks again (or takes `answer`, the host's answer when it was asked already) and
// redraws the rows with them, unless `redraw` is false: the list is about to be drawn anyway.
async function loadReceiptMarks(answer, redraw = true) {
  try {
    receiptMarks = new Set((await (answer || DB.receiptMarks())) || []);
  } catch (err) {
    console.error(err);
    return;
  }
  if (redraw) redrawRows();
  refreshReceiptSearch();
}

function hasReceipts(expenseId) { return receiptMarks.has(expenseId); }

// The paperclip in a list row's second line: drawn, not an emoji, which many systems lack a font for.
const PAPERCLIP_SVG = '<svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true" focusable="false">' +
  '<path d="M10.5 4.5 5.8 9.2a1.3 1.3 0 0 0 1.8 1.8l5-5a2.6 2.6 0 0 0-3.7-3.7l-5 5a3.9 3.9 0 0 0 5.5 5.5l4.2-4.2" ' +
  'fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>';

function receiptMarkHtml(expenseId) {
  return hasReceipts(expenseId)
    ? '<span class="receipt-mark" role="img" aria-label="Has receipts" title="Has receipts">' + PAPERCLIP_SVG + '</span>'
    : '';
}

// The form's receipts section; for a new expense, only where they will go.
function receiptsSectionHtml(expenseId) {
  if (expenseId === null) {
    return html`<section class="receipts" aria-labelledby="receiptsTitle">
      <h3 id="receiptsTitle" class="receipts__title">Receipts</h3>
      <p class="receipts__hint">Receipts can be attached once the expense is saved.</p>
      </section>`;
  }
  return html`<section class="receipts" aria-labelledby="receiptsTitle">
    <h3 id="receiptsTitle" class="receipts__title">Receipts</h3>
    <ul class="receipts__list" id="receiptList" aria-busy="true"></ul>
    <div class="receipts__actions">
    <button type="button" class="btn btn-secondary btn-sm" onclick="attachReceipt()">Attach receipt…</button>
    <span class="receipts__hint">or drop images and PDF files on the form</span>
    </div>
    </section>`;
}

function receiptTileHtml(r) {
  const picture = IMAGE_TYPES.includes(r.media_type)
    ? html`<img class="receipt__thumb" src="/receipt/${Number(r.id)}" alt="">`
    : html`<span class="receipt__icon" aria-hidden="true">${r.media_type === 'application/pdf' ? 'PDF' : 'FILE'}</span>`;
  return html`<li class="receipt">
    <button type="button" class="receipt__open" title="Open ${r.file_name}" onclick="DB.openReceipt(${Number(r.id)}).catch(receiptFailed)">
    ${picture}<span class="receipt__name">${r.file_name}</span>
    </button>
    <button type="button" class="receipt__remove" aria-label="Remove ${r.file_name}" title="Remove"
     onclick="removeReceipt(${Number(r.id)})">×</button>
    </li>`;
}

function drawReceipts() {
  const list = el('receiptList');
  if (!list || !formReceipts || formReceipts[0] !== currentId) return;
  list.removeAttribute('aria-busy');
  list.innerHTML = html`${formReceipts[1].map(receiptTileHtml)}`;
}

// Reads the shown expense's receipts and draws them, unless another form was opened meanwhile.
async function loadReceipts(expenseId) {
  let list;
  try {
    list = (await DB.listReceipts(expenseId)) || [];
  } catch (err) {
    console.error(err);
    list = [];
  }
  if (currentId !== expenseId) return;
  formReceipts = [expenseId, list];
  drawReceipts();
}

function receiptFailed(err) { showToast(errorText(err) || 'The receipt could not be opened'); }

// After receipts were added or removed: this form's tiles and the list's mark.
async function receiptsChanged(expenseId) {
  await loadReceipts(expenseId);
  await loadReceiptMarks();
}

async function attachReceipt() {
  const expenseId = currentId;
  if (expenseId === null) return;
  let added;
  try {
    added = await DB.addReceipt({ expense_id: expenseId });
  } catch (err) {
    showToast(errorText(err) || 'The receipt could not be attached');
    return;
  }
  if (!added) return;  // the dialog was cancelled
  await receiptsChanged(expenseId);
  showToast('Receipt attached');
}

// A file's bytes as base64, without the data URL's prefix.
function fileAsBase64(file) {
  return new Promise(function (resolve, reject) {
    const reader = new FileReader();
    reader.onload = function () {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = function () { reject(reader.error || new Error('The file could not be read')); };
    reader.readAsDataURL(file);
  });
}

// A dropped file's bytes as base64. Refused here too: a file over the limit is not read into the
// page at all.
async function droppedFileData(file) {
  if (file.size > RECEIPT_LIMIT_BYTES) throw 'Receipt is larger than 25 MB: ' + file.name;
  return fileAsBase64(file);
}

// Files dropped on the form, one after another; a refused one is named and the rest still go. On a
// new expense one file is scanned into the form (its save attaches it), and several go to the Inbox.
async function dropReceipts(files) {
  const expenseId = currentId;
  if (expenseId === null) {
    if (files.length > 1) return addDraftFiles(files);
    if (files.length === 1) return scanDroppedFile(files[0]);
    return;
  }
  let added = 0;
  let refusal = '';
  for (const file of files) {
    try {
      const data = await droppedFileData(file);
      await DB.addReceipt({ expense_id: expenseId, name: file.name, data_base64: data });
      added++;
    } catch (err) {
      refusal = errorText(err) || 'The receipt could not be attached: ' + file.name;
    }
  }
  if (added) await receiptsChanged(expenseId);
  if (refusal) showToast(refusal);
  else if (added) showToast(added === 1 ? 'Receipt attached' : added + ' receipts attached');
}

async function scanDroppedFile(file) {
  let data;
  try {
    data = await droppedFileData(file);
  } catch (err) {
    showToast(errorText(err) || 'The receipt could not be read: ' + file.name);
    return;
  }
  await scanIntoForm({ name: file.name, data_base64: data });
}

async function removeReceipt(id) {
  const expenseId = currentId;
  const shown = formReceipts && formReceipts[0] === expenseId ? formReceipts[1] : [];
  const receipt = shown.find(function (r) { return r.id === id; });
  const name = receipt ? receipt.file_name : 'this receipt';
  if (!window.confirm('Remove the receipt ' + name + '? It is deleted from this expense.')) return;
  try {
    await DB.deleteReceipt(id);
  } catch (err) {
    showToast(errorText(err) || 'The receipt could not be removed');
    return;
  }
  await receiptsChanged(expenseId);
  showToast('Receipt removed');
}

function isFileDrag(e) {
  return Boolean(e.dataTransfer) && Array.from(e.dataTransfer.types || []).includes('Files');
}

// Files dragged over the form card are taken as receipts rather than opened by the web view.
function wireReceiptDrop(card) {
  const isFiles = isFileDrag;
  card.addEventListener('dragover', function (e) {
    if (!isFiles(e)) return;
    e.preventDefault();
    card.classList.add('form-card--drop');
  });
  card.addEventListener('dragleave', function (e) {
    if (!card.contains(e.relatedTarget)) card.classList.remove('form-card--drop');
  });
  card.addEventListener('drop', function (e) {
    if (!isFiles(e)) return;
    e.preventDefault();
    card.classList.remove('form-card--drop');
    dropReceipts(Array.from(e.dataTransfer.files || []));
  });
}
