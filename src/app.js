// The page's start: the business details, what the first view shows of the list (the host's
// first_view: this month's first rows and count, and the summary's totals) and the receipt
// marks, asked at once so that the host answers each while the page waits on the one before;
// the first view is drawn from them and the page is shown. Only after that picture is painted
// does the page read the whole list, which changes nothing on screen, and the automatic backup's
// state. A host that refuses first_view has the whole list read and drawn first, as it comes.
// The other files only declare and wire their own parts; index.html loads this one last.
'use strict';

// Runs `fn` once the next frame has been painted: the frame after it calls back before it is
// drawn, and nothing has changed by then.
function afterFirstFrame(fn) {
  requestAnimationFrame(function () { requestAnimationFrame(fn); });
}

async function init() {
  let firstDrawn = false;
  try {
    if (!window.DB) return; // outside the desktop window db.js shows its notice instead
    const business = DB.getBusiness();
    const first = DB.firstView(monthKey(new Date()), firstScreenRows());
    const marks = DB.receiptMarks();
    // Each is awaited below; a refusal meanwhile is not an unhandled one.
    for (const answer of [business, first, marks]) answer.catch(function () {});
    await loadBusiness(business);
    await loadReceiptMarks(marks, false);
    firstDrawn = await loadFirstView(first);
    if (!firstDrawn) await loadList();
  } finally {
    // The first view is drawn (index.html shows nothing before it).
    document.documentElement.classList.remove('starting');
  }
  afterFirstFrame(function () {
    if (firstDrawn) swapInList();
    // The day's automatic backup may be running yet (views/backups.js).
    watchAutomaticBackup();
  });
}

init();
