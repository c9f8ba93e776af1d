// The page's start: the first view is drawn from the answers to the questions first_calls.js
// asked, the host answering each while the page waits on the one before, and the page is shown.
// Only after that picture is painted does the page run the later scripts (later_scripts.js) and
// read the tax settings, the original amounts, the whole list, which changes nothing on screen,
// the automatic backup's state and the Inbox's drafts. A host that refuses first_view has the whole list read and drawn first, as it comes. The
// other files only declare and wire their own parts; index.html loads this one last of those
// it runs at once.
'use strict';

// Runs `fn` once the next frame has been painted: the frame after it calls back before it is
// drawn, and nothing has changed by then.
function afterFirstFrame(fn) {
  requestAnimationFrame(function () { requestAnimationFrame(fn); });
}

// `calls` are askFirstCalls' questions (null outside the desktop window).
async function init(calls = firstCalls) {
  let firstDrawn = false;
  try {
    if (!calls) return; // outside the desktop window db.js shows its notice instead
    await loadBusiness(calls.business);
    await loadReceiptMarks(calls.marks, false);
    firstDrawn = await loadFirstView(calls.first);
    if (!firstDrawn) await loadList();
  } finally {
    // The first view is drawn (index.html shows nothing before it).
    document.documentElement.classList.remove('starting');
  }
  afterFirstFrame(async function () {
    await laterScripts.load();
    // The tax settings serve the forms, and the original amounts rows of other currencies: neither
    // is in most first pictures, so neither holds it back.
    const tax = loadTaxSettings();
    await loadDetailMarks();
    if (Object.keys(detailMarks).length) redrawRows();
    await tax;
    if (firstDrawn) swapInList();
    // The day's automatic backup may be running yet (views/backups.js).
    watchAutomaticBackup();
    // Receipts left in the Inbox last time (views/inbox.js).
    loadDrafts();
  });
}

init();
