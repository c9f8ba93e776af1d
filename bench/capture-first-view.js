'use strict';
// What start-up would take if the page the host serves already held the first view: the page as
// it stands once its start has drawn the list and the summary (and the receipts' marks), written
// out as the HTML a host could serve. Built into a program in place of src/index.html, its first
// layout is the final picture, and its scripts then draw the very same markup over it; run beside
// ours on the same file by bench/launch-bench.js, it gives the most that serving the first view
// can win, before any of the work of doing it for real.
//
//   node bench/capture-first-view.js DB_FILE OUT_HTML
//
// EXPENSES_BIN   the program (default build/e2e/app/parvella-expenses: WebKitWebDriver drives it)
//
// The start, on data kept in one folder for both runs (the files' dates count from the day they
// were made, and the page's "This month" from today: capture and measure on that day):
//   node bench/launch-bench.js --data /tmp/launch-data --sizes 10000 --rounds 2
//   node bench/capture-first-view.js /tmp/launch-data/expenses-10000.db /tmp/first-view-10000.html
//   cp /tmp/first-view-10000.html src/index.html && cmake --build --preset e2e --target parvella-expenses
//   cp build/e2e/app/parvella-expenses /tmp/served-first-view && git checkout src/index.html
//   cmake --build --preset e2e --target parvella-expenses
//   PEER_BIN=/tmp/served-first-view EXPENSES_BIN=build/e2e/app/parvella-expenses \
//     node bench/launch-bench.js --data /tmp/launch-data --sizes 10000 --floor --shots /tmp/shots
// and the two programs' final screens in /tmp/shots should be the same picture.
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
process.env.EXPENSES_BIN = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'e2e', 'app', 'parvella-expenses'));
const { ensureDisplay } = require('./data');
const { startApp, makeDataHome, dataFolder, until, painted } = require('../tests/e2e/harness');

// The page as it stands once its start has drawn the list, the summary and the receipts' marks on
// a copy of `db`, as HTML. `scripts: false` leaves its scripts out and keeps the face the host gave
// the page's text (a style sheet of the web view's, not in the document): what is left is only the
// picture, for bench/engine-floor.c to show.
async function captureFirstView(db, { scripts = true } = {}) {
  const dataHome = makeDataHome();
  fs.mkdirSync(dataFolder(dataHome), { recursive: true });
  fs.copyFileSync(db, path.join(dataFolder(dataHome), 'expenses.db'));
  const app = await startApp({ dataHome });
  try {
    await until('the list and the summary', () =>
      app.script("return !!document.querySelector('#itemList .item, #itemList .empty-list') && !!document.querySelector('#mainArea .stat')"),
    30000);
    // The receipts' marks come in a call of their own after the list. Answers settle in the order
    // of the calls, so once a call made now is answered, the page's own have been, and two frames
    // later what they changed is drawn.
    const asked = await app.invoke('receipt_marks');
    if (!asked.ok) throw new Error(`receipt_marks: ${asked.error}`);
    await painted(app);
    return await app.script(`const keepScripts = arguments[0];
      const page = document.documentElement.cloneNode(true);
      if (!keepScripts) {
        for (const s of page.querySelectorAll('script')) s.remove();
        const face = page.ownerDocument.createElement('style');
        face.textContent = 'body{font-family:' + getComputedStyle(document.body).fontFamily + ' !important}';
        page.querySelector('head').append(face);
      }
      return '<!DOCTYPE html>\\n' + page.outerHTML + '\\n';`, scripts);
  } finally {
    await app.quit();
  }
}

async function main() {
  const [db, out] = process.argv.slice(2);
  if (!db || !out) throw new Error('usage: node bench/capture-first-view.js DB_FILE OUT_HTML');
  const xvfb = await ensureDisplay();
  try {
    const html = await captureFirstView(db);
    fs.writeFileSync(out, html);
    console.log(`${out}: ${html.length} characters`);
  } finally {
    if (xvfb) xvfb.kill();
  }
}

if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
module.exports = { captureFirstView };
