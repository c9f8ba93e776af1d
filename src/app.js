// The page's start: the business details, then the expenses (their load draws the first view)
// and the receipt marks. The other files only declare and wire their own parts; index.html loads
// this one last.
'use strict';

async function init() {
  await loadBusiness();
  await loadList();
  await loadReceiptMarks();
  // The day's automatic backup may be running yet (views/backups.js).
  watchAutomaticBackup();
}

init();
