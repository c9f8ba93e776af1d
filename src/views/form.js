// The expense form: a new expense, or the stored one the sidebar opened (`currentId`), with
// saving and deleting (with an undo).
'use strict';

const PAYMENT_METHODS = [['', '—'], ['Cash', 'Cash'], ['Card', 'Card'], ['Bank transfer', 'Bank transfer'],
  ['Cheque', 'Cheque'], ['Other', 'Other']];

function newExpense() {
  renderForm({ expense_date: todayStr(), amount: '' }, null);
}

async function loadItem(id) {
  let rec;
  try {
    rec = await DB.getExpense(id);
  } catch (err) {
    showToast('Could not open expense');
    return;
  }
  renderForm(rec, id);
}

function field(label, id, control) {
  return html`<div><label for="${id}">${label}</label>${control}</div>`;
}

function drawForm(r) {
  const amount = r.amount !== undefined && r.amount !== null && r.amount !== '' ? String(parseFloat(r.amount)) : '';
  const pay = r.payment_method || '';
  const payOptions = PAYMENT_METHODS.map(function ([value, text]) {
    return html`<option value="${value}"${value === pay ? raw(' selected') : ''}>${text}</option>`;
  });
  const del = currentId === null ? '' :
    html`<button class="btn btn-danger btn-sm" style="margin-left:auto" onclick="deleteExpense(${Number(currentId)})">Delete</button>`;
  el('mainArea').innerHTML = html`
    <div class="form-card">
    <h2>${currentId !== null ? 'Edit expense' : 'New expense'}</h2>
    <div class="grid2" style="margin-bottom:14px">
    ${field('Date', 'fDate', html`<input type="date" id="fDate" value="${r.expense_date || todayStr()}">`)}
    ${field('Amount', 'fAmount', html`<input type="number" id="fAmount" step="0.01" min="0" placeholder="0.00" value="${amount}">`)}
    ${field('Category', 'fCat', html`<input type="text" id="fCat" list="catDL" placeholder="e.g. Supplies" value="${r.category || ''}">`)}
    ${field('Vendor / paid to', 'fVendor', html`<input type="text" id="fVendor" placeholder="e.g. ABC Supplies" value="${r.vendor || ''}">`)}
    ${field('Payment method', 'fPay', html`<select id="fPay">${payOptions}</select>`)}
    </div>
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
  wireReceiptDrop(el('mainArea').querySelector('.form-card'));
  formReceipts = null;
  if (currentId !== null) loadReceipts(currentId);
}

// Shown with the expense's id (null for a new one), which the registry opens, and its fields.
// After the data changed under it (a save, a delete, a reload) the form gives way to the
// summary, which shows the change.
views.register('form', {
  opens: function (id) { return id; },
  show: function (id, r) { drawForm(r); },
  refresh: function () { views.show('summary'); }
});

// Shows the form holding `r`: the stored expense `id` (by default the one open), or a new one
// when that is null.
function renderForm(r, id = currentId) { views.show('form', id, r); }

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
  setCurrentId(null);
  await loadList();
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
