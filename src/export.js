// The exports: the top bar's "Export" (the expenses as CSV) and More ▾ → "Export for
// accountant…" (one ZIP of the expenses and every receipt), each through the save dialog and
// told in a toast.
'use strict';

// `save` opens the host's save dialog and answers the path written, or null when cancelled.
async function exportThrough(save) {
  let path;
  try {
    path = await save();
  } catch (err) {
    showToast('Export failed');
    return;
  }
  showToast(path ? 'Saved: ' + path : 'Export cancelled');
}

function exportCSV() { return exportThrough(function () { return DB.exportCsv(); }); }

function exportForAccountant() { return exportThrough(function () { return DB.exportBundle(); }); }

moreMenu.handle('accountant', exportForAccountant);
