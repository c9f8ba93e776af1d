// The business dialog (the top bar's "Business"): the name, email and currency, read at the start
// and saved by the host; the amounts everywhere show in the currency chosen.
'use strict';

// The dialog holds the keyboard while it is open (focus_trap.js); Escape is its Cancel.
let bizTrap = null;

function prefillBiz() {
  el('bizName').value = bizData.name || '';
  el('bizEmail').value = bizData.email || '';
  el('bizCurrency').value = bizData.currency || 'USD';
}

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
  setBusiness(Object.assign({}, bizData, business));
  closeBizModal();
  showToast('Saved');
  // Amounts show in the new currency. A stored expense's form stays as typed (it shows none);
  // any other view is drawn again (and the list with it), a new expense's form giving way to the
  // summary.
  if (views.current !== 'form' || currentId === null) views.refresh();
  else render();
}

// Reads the business details and fills the dialog with them.
// `answer` is the host's answer, when it was asked already.
async function loadBusiness(answer) {
  try {
    const biz = await (answer || DB.getBusiness());
    if (biz) setBusiness(biz);
  } catch (err) {
    console.error(err);
  }
  prefillBiz();
}
