// The expense form: a new expense, or the stored one the sidebar opened (`currentId`), with
// saving and deleting (with an undo), and the scanned receipt or Inbox draft its save attaches.
'use strict';

// What the form's save attaches besides its fields: { token } for the file its scan read (held by
// the host), { draftId, name } for the Inbox's draft it was opened from; null for neither.
let formAttach = null;

const PAYMENT_METHODS = [['', '—'], ['Cash', 'Cash'], ['Card', 'Card'], ['Bank transfer', 'Bank transfer'],
  ['Cheque', 'Cheque'], ['Other', 'Other']];

// Its date is left to the form, which starts it at today and lets a scanned receipt replace it.
function newExpense() {
  renderForm({ expense_date: '', amount: '' }, null);
}

async function loadItem(id) {
  let rec, details;
  try {
    [rec, details] = await Promise.all([DB.getExpense(id), DB.getExpenseDetails(id)]);
  } catch (err) {
    showToast('Could not open expense');
    return;
  }
  renderForm(rec, id, details);
}

function field(label, id, control) {
  return html`<div><label for="${id}">${label}</label>${control}</div>`;
}

// `details` are the stored expense's tax lines and original amount (tax_lines.js), or null.
function drawForm(r, details) {
  const amount = r.amount !== undefined && r.amount !== null && r.amount !== '' ? String(parseFloat(r.amount)) : '';
  const pay = r.payment_method || '';
  const payOptions = PAYMENT_METHODS.map(function ([value, text]) {
    return html`<option value="${value}"${value === pay ? raw(' selected') : ''}>${text}</option>`;
  });
  const del = currentId === null ? '' :
    html`<button class="btn btn-danger btn-sm" style="margin-left:auto" onclick="deleteExpense(${Number(currentId)})">Delete</button>`;
  el('mainArea').innerHTML = html`
    <div class="form-card">
    <div class="form-head">
    <h2>${currentId !== null ? 'Edit expense' : 'New expense'}</h2>
    ${taxForm.offerHtml(details)}
    <button type="button" class="btn btn-secondary btn-sm" id="scanBtn" onclick="scanIntoForm()">Scan receipt…</button>
    </div>
    <div class="grid2" style="margin-bottom:14px">
    ${field('Date', 'fDate', html`<input type="date" id="fDate" value="${r.expense_date || todayStr()}"${r.expense_date ? '' : raw(' data-default')}>`)}
    ${field('Amount', 'fAmount', html`<input type="number" id="fAmount" step="0.01" min="0" placeholder="0.00" value="${amount}">`)}
    ${field('Category', 'fCat', html`<input type="text" id="fCat" list="catDL" placeholder="e.g. Supplies" value="${r.category || ''}">`)}
    ${field('Vendor / paid to', 'fVendor', html`<input type="text" id="fVendor" placeholder="e.g. ABC Supplies" value="${r.vendor || ''}">`)}
    ${field('Payment method', 'fPay', html`<select id="fPay">${payOptions}</select>`)}
    </div>
    ${taxForm.sectionHtml(details)}
    ${field('Notes', 'fNotes', html`<textarea id="fNotes" placeholder="Optional">${r.notes || ''}</textarea>`)}
    ${receiptsSectionHtml(currentId)}
    </div>
    <div class="form-actions">
    <button class="btn btn-primary" onclick="saveExpense()">Save expense</button>
    <button class="btn btn-secondary" onclick="showSummary()">Summary</button>
    ${del}
    </div>`;
  // The parser would hand the fields U+FFFD for U+0000 and drop a note's leading line break, and
  // saving the form unchanged would then store that: the fields take the stored texts as they are.
  el('fCat').value = r.category || '';
  el('fVendor').value = r.vendor || '';
  el('fNotes').value = r.notes || '';
  for (const id of Object.values(SCANNED_FIELDS)) el(id).addEventListener('input', fieldTyped);
  taxForm.wire(details, currentId === null);
  wireReceiptDrop(el('mainArea').querySelector('.form-card'));
  formReceipts = null;
  formAttach = null;
  if (currentId !== null) loadReceipts(currentId);
}

// The scanner's fields and the inputs they fill.
const SCANNED_FIELDS = { expense_date: 'fDate', amount: 'fAmount', vendor: 'fVendor' };
// Below this the scanner's reading is shown as one to check.
const SURE_CONFIDENCE = 0.8;

// A field the user typed in keeps what they typed, and is no longer the scanner's to doubt.
function fieldTyped(event) {
  const input = event.target;
  input.dataset.typed = '';
  input.classList.remove('scan-unsure');
  input.removeAttribute('aria-describedby');
  const note = el(input.id + 'Check');
  if (note) note.remove();
}

// Empty, or the date the form started with and nobody changed.
function scanMayFill(input) {
  if (input.value === '') return true;
  return input.dataset.default !== undefined && input.dataset.typed === undefined && input.value === input.defaultValue;
}

function markUnsure(input) {
  input.classList.add('scan-unsure');
  input.setAttribute('aria-describedby', input.id + 'Check');
  if (!el(input.id + 'Check')) {
    input.insertAdjacentHTML('afterend',
      html`<span class="scan-note" id="${input.id + 'Check'}">Read from the receipt: please check</span>`);
  }
}

// "Already attached to Acme, 2025-05-30, $42.10": the expense as the list shows it.
function alreadyAttachedText(attached) {
  return 'Already attached to ' + (attached.vendor || '(no vendor)') + ', ' + attached.expense_date + ', ' +
    money(attached.amount);
}

// Fills the form's untouched fields from a scan's (or a draft's) fields, marking a doubtful reading,
// and says when the file is some expense's receipt already. A vendor filled brings that vendor's
// last category and payment method into the fields still untouched, where the host offers them.
function fillFromScan(scan) {
  const confidence = scan.confidence || {};
  let vendor = null;
  for (const [name, id] of Object.entries(SCANNED_FIELDS)) {
    const value = scan.fields ? scan.fields[name] : null;
    const input = el(id);
    if (value === null || value === undefined || value === '' || !scanMayFill(input)) continue;
    input.value = String(value);
    if (!(confidence[name] >= SURE_CONFIDENCE)) markUnsure(input);
    if (name === 'vendor') vendor = input.value;
  }
  const note = el('scanAttached');
  if (note) note.remove();
  if (scan.already_attached) {
    el('mainArea').querySelector('.form-head').insertAdjacentHTML('afterend',
      html`<p class="scan-attached" id="scanAttached" role="status">${alreadyAttachedText(scan.already_attached)}</p>`);
  }
  if (vendor) fillVendorDefaults(vendor);
}

async function fillVendorDefaults(vendor) {
  const card = el('mainArea').querySelector('.form-card');
  let defaults;
  try {
    defaults = await DB.vendorDefaults(vendor);
  } catch (err) {
    console.error(err);
    return;
  }
  if (!defaults || !card.isConnected || el('fVendor').value !== vendor) return;
  if (defaults.category && el('fCat').value === '') el('fCat').value = defaults.category;
  const pay = el('fPay');
  const known = Array.from(pay.options).some(function (o) { return o.value === defaults.payment_method; });
  if (defaults.payment_method && pay.value === '' && known) pay.value = defaults.payment_method;
}

// Where the receipts section says which file the save attaches: in place of a new expense's "once
// the expense is saved", else below the receipts.
function noteAttachment(text) {
  const section = el('mainArea').querySelector('.receipts');
  let note = el('attachNote') || section.querySelector('p.receipts__hint');
  if (!note) {
    section.insertAdjacentHTML('beforeend', html`<p class="receipts__hint"></p>`);
    note = section.querySelector('p.receipts__hint');
  }
  note.id = 'attachNote';
  note.textContent = text;
}

// Reads a receipt into the form's empty fields: the one the user picks, or `file` ({name,
// data_base64}, dropped on the form). Nothing is stored until the save, which attaches the file.
async function scanIntoForm(file) {
  const card = el('mainArea').querySelector('.form-card');
  const button = el('scanBtn');
  button.disabled = true;
  let scan;
  try {
    scan = await DB.scanReceipt(file);
  } catch (err) {
    showToast(errorText(err) || 'The receipt could not be read');
    return;
  } finally {
    button.disabled = false;
  }
  // Cancelled, or the form gave way to another view while the file was read.
  if (!scan || !card.isConnected) return;
  fillFromScan(scan);
  if (scan.file_token && !(formAttach && formAttach.draftId)) {
    formAttach = { token: scan.file_token };
    noteAttachment('The scanned receipt is attached when the expense is saved.');
  }
  await taxForm.fillFromScan(scan);
}

// The Inbox's draft in a new expense's form, filled as a scan fills it; the save makes the expense
// with the draft's file as its receipt.
async function reviewDraft(draft) {
  newExpense();
  formAttach = { draftId: draft.id, name: draft.file_name };
  if (draft.scanned) fillFromScan(draft);
  else if (draft.already_attached) fillFromScan({ fields: null, already_attached: draft.already_attached });
  noteAttachment('The receipt ' + draft.file_name + ' from the Inbox is attached when the expense is saved.' +
    (draft.error ? ' It could not be read: ' + draft.error : ''));
  // Its tax lines and currency too: an amount in another currency is never taken as the business's.
  if (draft.scanned) await taxForm.fillFromScan(draft);
}

// Shown with the expense's id (null for a new one), which the registry opens, and its fields.
// After the data changed under it (a save, a delete, a reload) the form gives way to the
// summary, which shows the change.
views.register('form', {
  opens: function (id) { return id; },
  show: function (id, r, details) { drawForm(r, details || null); },
  refresh: function () { views.show('summary'); }
});

// Shows the form holding `r` and its `details`: the stored expense `id` (by default the one open),
// or a new one when that is null.
function renderForm(r, id = currentId, details = null) { views.show('form', id, r, details); }

async function saveExpense() {
  const amount = parseFloat(el('fAmount').value || '0');
  if (!(amount > 0)) {
    showToast('Enter an amount greater than 0');
    return;
  }
  const problem = await taxForm.problem();
  if (problem) {
    showToast(problem);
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
  const attach = formAttach;
  let id;
  try {
    id = await saveExpenseRecord(expense, attach && attach.draftId);
  } catch (err) {
    showToast(errorText(err) || 'Save failed');
    return;
  }
  let attachFailed = '';
  if (attach && attach.token) {
    try {
      await DB.addReceipt({ expense_id: id, scanned: attach.token });
    } catch (err) {
      attachFailed = errorText(err) || 'The receipt could not be attached';
    }
  }
  showToast(attachFailed ? 'Expense saved. ' + attachFailed : 'Expense saved');
  setCurrentId(null);
  if (attach && !attachFailed) await loadReceiptMarks(undefined, false);
  await loadList(undefined, marksAfterSave());
  if (attach && attach.draftId) draftSaved(attach.draftId);
}

async function deleteExpense(id) {
  if (!window.confirm('Delete this expense?')) return;
  // Read as stored just before it goes, so that Undo puts back every field. Without it the
  // delete still goes ahead, only without Undo.
  let stored = null;
  try {
    stored = await DB.getExpense(id);
  } catch (err) {
    console.error(err);
  }
  try {
    await DB.deleteExpense(id);
  } catch (err) {
    showToast('Delete failed');
    return;
  }
  setCurrentId(null);
  await loadList();
  if (stored) showToast('Deleted', { label: 'Undo', run: function () { return undoDelete(stored); } });
  else showToast('Deleted');
}

// Puts a deleted expense back with its id. The view shown stays; the list shows it again.
async function undoDelete(stored) {
  try {
    await DB.restoreExpense(stored);
  } catch (err) {
    showToast(errorText(err) || 'Restore failed');
    return;
  }
  await loadList();
  showToast('Expense restored');
}
