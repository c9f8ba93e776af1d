// The Backups view (More ▾ → Backups…): the copies in the backups folder, newest first, a copy made
// now, and putting one back. Also the day's automatic backup, which the host makes beside the
// window: the page asks how it went, since the host cannot tell it.
'use strict';

const backupTimeFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'medium' });
// The toast is one line: its time leaves the seconds out.
const backupShortTimeFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
const backupCountFormat = new Intl.NumberFormat();

// "YYYY-MM-DD HH:MM:SS" (the host's local time) as the user reads dates; as it came otherwise.
function backupWhen(time, format) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(String(time || ''));
  if (!m) return String(time || '');
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6]));
  return (format || backupTimeFormat).format(d);
}

function backupSize(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return n + ' B';
  if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KB';
  return (n / (1024 * 1024)).toFixed(1) + ' MB';
}

function backupCount(n) {
  return backupCountFormat.format(Number(n) || 0) + (Number(n) === 1 ? ' expense' : ' expenses');
}

const BACKUP_KEPT_NOTE = 'A copy is made each day the program starts. The newest copy of each of the last ' +
  '7 days, 4 weeks and 12 months is kept; older ones are removed.';

// What the view shows: the list as last read, or why it could not be read.
let backupList = { items: null, error: null };
// Each read of the list has its number, so an answer overtaken by a later read is dropped.
let backupReads = 0;
let backupBusy = false;

function backupRow(b, index) {
  const sub = b.error ?
    html`<div class="backup-row__sub backup-row__sub--bad">Cannot be read: ${b.error}</div>` :
    html`<div class="backup-row__sub">${backupSize(b.size)} · ${backupCount(b.expenses)}</div>`;
  const restore = b.error ? '' :
    html`<button type="button" class="btn btn-secondary btn-sm" data-backup="${index}"
      aria-label="Restore the backup of ${backupWhen(b.time)}">Restore…</button>`;
  return html`<div class="backup-row"><div class="backup-row__main">
    <div class="backup-row__when">${backupWhen(b.time)}</div>${sub}</div>${restore}</div>`;
}

function backupListHtml() {
  if (backupList.error !== null) {
    return html`<div class="backup-note">The backups cannot be listed: ${backupList.error}</div>`;
  }
  if (backupList.items === null) return html`<div class="backup-note">Reading the backups…</div>`;
  if (!backupList.items.length) return html`<div class="backup-note">No backups yet.</div>`;
  return backupList.items.map(backupRow);
}

function drawBackups() {
  if (views.current !== 'backups') return;
  // A redraw replaces the buttons: the keyboard's place in the view goes back to the first one.
  const hadFocus = el('mainArea').contains(document.activeElement);
  el('mainArea').innerHTML = html`
    <div class="backup-actions">
    <h2>Backups</h2>
    <button type="button" class="btn btn-primary btn-sm" id="backupNow"${backupBusy ? raw(' disabled') : ''}>
    Back up now</button>
    </div>
    <div class="form-card" id="backupList">${backupListHtml()}</div>
    <div class="backup-note">${BACKUP_KEPT_NOTE}</div>`;
  el('backupNow').addEventListener('click', backupNow);
  el('backupList').addEventListener('click', function (event) {
    const button = event.target.closest('[data-backup]');
    if (button) restoreBackup(backupList.items[Number(button.dataset.backup)]);
  });
  if (hadFocus) el('backupNow').focus();
}

// Reads the list and draws it when this view is still the one shown.
async function loadBackups() {
  const read = ++backupReads;
  let items = null, error = null;
  try {
    items = (await DB.listBackups()) || [];
  } catch (err) {
    error = errorText(err) || 'unknown error';
  }
  if (read !== backupReads) return;
  backupList = { items: items, error: error };
  drawBackups();
}

function showBackups() {
  drawBackups();
  el('backupNow').focus();
  return loadBackups();
}

// The view drawn again after a copy or a restore, the focus back on its first button.
function backupDone() {
  backupBusy = false;
  drawBackups();
  if (views.current === 'backups') el('backupNow').focus();
}

async function backupNow() {
  if (backupBusy) return;
  backupBusy = true;
  drawBackups();
  let name;
  try {
    name = await DB.createBackup();
  } catch (err) {
    showToast(errorText(err) || 'Backup failed');
    return;
  } finally {
    backupDone();
  }
  showToast('Backed up as ' + name);
  await loadBackups();
}

async function restoreBackup(b) {
  if (!b || backupBusy) return;
  const when = backupWhen(b.time);
  if (!window.confirm('Restore the backup of ' + when + ' (' + backupCount(b.expenses) + ')? ' +
    'It replaces all the current data. The current data is first kept as a backup of its own.')) return;
  backupBusy = true;
  drawBackups();
  try {
    await DB.restoreBackup(b.name);
  } catch (err) {
    showToast(errorText(err) || 'Restore failed');
    return;
  } finally {
    backupDone();
  }
  // Everything the page holds came from the data just replaced.
  setCurrentId(null);
  await loadBusiness();
  await loadTaxSettings();
  await loadList(undefined, DB.expenseDetailMarks());
  await loadReceiptMarks();
  showToast('Restored ' + backupWhen(b.time, backupShortTimeFormat) + '; the replaced data is kept as a backup');
}

views.register('backups', { show: showBackups, refresh: loadBackups });
moreMenu.handle('backups', function () { return views.show('backups'); });

// The day's automatic backup runs on after the page starts: its state is asked now and then again,
// less and less often, until it has finished. A failure is told once (the host hands it out once).
const BACKUP_POLL_FIRST_MS = 250;
const BACKUP_POLL_MAX_MS = 2000;

function watchAutomaticBackup() {
  let delay = BACKUP_POLL_FIRST_MS;
  let wasRunning = false;
  async function ask() {
    let status;
    try {
      status = await DB.backupStatus();
    } catch (err) {
      console.error(err);
      return;
    }
    if (status && status.error) showToast('Automatic backup failed: ' + status.error);
    if (status && status.running) {
      wasRunning = true;
      setTimeout(ask, delay);
      delay = Math.min(delay * 2, BACKUP_POLL_MAX_MS);
    } else if (wasRunning && views.current === 'backups') {
      loadBackups();  // the new copy joins the list being shown
    }
  }
  return ask();
}
