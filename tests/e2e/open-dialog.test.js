'use strict';
// GTK's open dialog in the real window, driven with keys as a user would: "Scan receipts…" opens
// in the Pictures folder the first time and takes several files at once into the Inbox; a path
// typed in its location field picks a file elsewhere, and the next receipt dialog opens in that
// folder; Cancel adds nothing; a statement's dialog keeps its own start (Downloads). Every key
// waits, bounded, for what the dialog shows, read through the accessibility bus.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const h = require('./harness');

const invoice = (vendor, total) => '<Invoice><IssueDate>2024-05-06</IssueDate>' +
  '<DocumentCurrencyCode>USD</DocumentCurrencyCode><AccountingSupplierParty><Party><PartyName>' +
  `<Name>${vendor}</Name></PartyName></Party></AccountingSupplierParty><LegalMonetaryTotal>` +
  `<TaxInclusiveAmount>${total}</TaxInclusiveAmount></LegalMonetaryTotal></Invoice>`;

// A home of the test's own: its Pictures and Downloads named in user-dirs.dirs as xdg-user-dirs
// writes them, a folder of scans beside them, and a file in each that the filter leaves out.
function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'parvella-open-'));
  const files = {
    'Pictures/acme.xml': invoice('Acme GmbH', '12.34'),
    'Pictures/bolt.xml': invoice('Bolt Ltd', '5.00'),
    'Pictures/notes.txt': 'not a receipt',
    'Scans/corner-shop.xml': invoice('Corner Shop', '7.50'),
    'Scans/deli.xml': invoice('Deli', '3.20'),
    'Scans/readme.txt': 'not a receipt',
    'Downloads/bank.csv': 'Date,Vendor,Amount\n2024-01-02,A,-1\n',
    'Downloads/photo.jpg': 'not a statement',
  };
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.join(home, path.dirname(name)), { recursive: true });
    fs.writeFileSync(path.join(home, name), text);
  }
  const config = path.join(home, 'config');
  fs.mkdirSync(config);
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'),
    `XDG_PICTURES_DIR="${home}/Pictures"\nXDG_DOWNLOAD_DIR="${home}/Downloads"\n`);
  return { home, env: { XDG_CONFIG_HOME: config } };
}

const drafts = (app) => app.script(`return Array.from(document.querySelectorAll('.draft'), (li) => [
  li.querySelector('.draft__name').textContent, (li.querySelector('.draft__found, .draft__error') || {}).textContent])`);
const reading = (app) => app.script(`return !!document.getElementById('inboxProgress')`);

test('the open dialog starts where receipts are, takes several, remembers the folder, and cancels', {
  skip: h.engineName() !== 'webkitgtk' && 'the open dialog is the desktop\'s, tested with the GTK window',
}, async (t) => {
  const { home, env } = makeHome();
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const session = await h.accessibleSession();
  t.after(() => session.stop());
  const app = await h.startApp({ env: { LANG: 'en_US.UTF-8', ...env, ...session.env } });
  t.after(() => app.quit());

  const state = () => h.openDialogState(app.pid, session.env);
  const shows = (what, check) => h.until(what, async () => {
    const s = await state();
    return s.dialog && check(s) && s;
  });
  // A More ▾ item clicked; answers the dialog's window once it is shown and has the keyboard.
  const openFrom = async (action) => {
    await app.driver.findElement(By.id('moreBtn')).click();
    await app.driver.findElement(By.css(`[data-action="${action}"]`)).click();
    const win = await h.waitForDialog(app.pid);
    await h.focusWindow(win);
    await shows('the file list to have the keyboard', (s) => s.focus === 'table');
    return win;
  };
  const keys = (...k) => h.xdotool('key', '--clearmodifiers', ...k);
  const closed = async (win) => {
    await h.waitForClosed(app.pid, win);
    await h.until('the dialog gone', async () => !(await state()).dialog);
  };
  const inboxRead = (n) => h.until(`${n} drafts read`, async () =>
    (await drafts(app)).length === n && !(await reading(app)), 60000);

  // The first time: the Pictures folder, its receipts listed and the other file filtered out.
  let win = await openFrom('scan-receipts');
  await shows('the Pictures folder listed', (s) => s.files.join() === 'acme.xml,bolt.xml');
  await keys('ctrl+a');
  await shows('both selected', (s) => s.selected.join() === 'acme.xml,bolt.xml');
  await keys('Return');
  await closed(win);
  await inboxRead(2);
  assert.deepEqual(await drafts(app), [
    ['acme.xml', '2024-05-06 · $12.34 · Acme GmbH'], ['bolt.xml', '2024-05-06 · $5.00 · Bolt Ltd']]);

  // A path typed into the location field picks one file from another folder.
  win = await openFrom('scan-receipts');
  await shows('the Pictures folder again', (s) => s.files.join() === 'acme.xml,bolt.xml');
  const typed = path.join(home, 'Scans', 'deli.xml');
  await keys('ctrl+l');
  await shows('the location field', (s) => s.location !== null && s.focus === 'text');
  await h.xdotool('type', '--delay', '5', typed);
  await shows('the path typed in full', (s) => s.location === typed);
  await keys('Return');
  await closed(win);
  await inboxRead(3);
  assert.deepEqual((await drafts(app))[2], ['deli.xml', '2024-05-06 · $3.20 · Deli']);

  // The next receipt dialog opens where that file came from; Cancel keeps the Inbox as it was.
  win = await openFrom('scan-receipts');
  await shows('the folder of scans listed', (s) => s.files.join() === 'corner-shop.xml,deli.xml');
  await keys('Escape');
  await closed(win);
  assert.equal((await app.invoke('list_drafts')).value.length, 3);
  assert.equal((await drafts(app)).length, 3);

  // A statement's dialog starts in Downloads, not where receipts came from; cancelled, it imports nothing.
  win = await openFrom('import');
  await shows('the Downloads folder listed', (s) => s.files.join() === 'bank.csv');
  await keys('Escape');
  await closed(win);
  assert.deepEqual((await app.invoke('list_expenses')).value.length, 0);
});
