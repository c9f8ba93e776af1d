// The expense form: a new expense, or the stored one the sidebar opened (`currentId`), with
// saving and deleting (with an undo).
'use strict';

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

// Reads a receipt the user picks into the form's empty fields; nothing is attached or stored.
async function scanIntoForm() {
  const card = el('mainArea').querySelector('.form-card');
  const button = el('scanBtn');
  button.disabled = true;
  let scan;
  try {
    scan = await DB.scanReceipt();
  } catch (err) {
    showToast(errorText(err) || 'The receipt could not be read');
    return;
  } finally {
    button.disabled = false;
  }
  // Cancelled, or the form gave way to another view while the file was read.
  if (!scan || !card.isConnected) return;
  const confidence = scan.confidence || {};
  for (const [name, id] of Object.entries(SCANNED_FIELDS)) {
    const value = scan.fields ? scan.fields[name] : null;
    const input = el(id);
    if (value === null || value === undefined || value === '' || !scanMayFill(input)) continue;
    input.value = String(value);
    if (!(confidence[name] >= SURE_CONFIDENCE)) markUnsure(input);
  }
  await taxForm.fillFromScan(scan);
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
  try {
    await saveExpenseRecord(expense);
  } catch (err) {
    showToast(errorText(err) || 'Save failed');
    return;
  }
  showToast('Expense saved');
  setCurrentId(null);
  await loadList(undefined, marksAfterSave());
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
