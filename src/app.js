// The page's start: the business details, the tax settings, the expenses with their receipt marks
// and original amounts, asked at once so that the host answers each while the page waits on the
// one before; the list's load then draws the first view, its rows already marked, and the page is
// shown. The other files only declare
// and wire their own parts; index.html loads this one last.
'use strict';

async function init() {
  try {
    if (!window.DB) return; // outside the desktop window db.js shows its notice instead
    const business = DB.getBusiness();
    const list = DB.listExpenses();
    const marks = DB.receiptMarks();
    const tax = DB.getTaxSettings();
    const originals = DB.expenseDetailMarks();
    // Each is awaited below; a refusal meanwhile is not an unhandled one.
    for (const answer of [business, list, marks, tax, originals]) answer.catch(function () {});
    await loadBusiness(business);
    await loadTaxSettings(tax);
    await loadReceiptMarks(marks, false);
    await loadList(list, originals);
  } finally {
    // The first view is drawn (index.html shows nothing before it).
    document.documentElement.classList.remove('starting');
  }
  // The day's automatic backup may be running yet (views/backups.js).
  watchAutomaticBackup();
  // Receipts left in the Inbox last time (views/inbox.js).
  loadDrafts();
}

init();
