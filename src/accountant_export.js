// More ▾ → "Export for accountant…": one ZIP of the expenses and every receipt, through the save
// dialog, told in a toast as the CSV export is.
'use strict';

async function exportForAccountant() {
  let path;
  try {
    path = await DB.exportBundle();
  } catch (err) {
    showToast('Export failed');
    return;
  }
  showToast(path ? 'Saved: ' + path : 'Export cancelled');
}

moreMenu.handle('accountant', exportForAccountant);
