'use strict';
// Times saving a year's report as PDF in the real window: from the click on "Save as PDF…"
// (the save dialog answered at once by xdotool) until the host answered with the file, over a
// file of ROWS expenses (10,000 by default) spread over the twelve months of 2026. Prints each
// round, the median, the PDF's pages and size, and keeps the last PDF (and its first page
// rendered by pdftoppm at 60 dpi) in OUT_DIR.
//
//   EXPENSES_BIN=build/dev/app/parvella-expenses node bench/report-pdf-bench.js   # ROWS=10000 ROUNDS=3
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { median, ensureDisplay } = require('./data');
const h = require('../tests/e2e/harness');

const ROWS = Number(process.env.ROWS || 10000);
const ROUNDS = Number(process.env.ROUNDS || 3);
// While the web process lays out and prints, a script from the driver may time out: ask again.
const quietly = (fn) => async () => { try { return await fn(); } catch { return false; } };
const OUT_DIR = process.env.OUT_DIR || fs.mkdtempSync('/tmp/report-pdf-bench-');
const CMD = process.env.EXPENSES_CMD || path.join(path.dirname(h.APP_BIN), '..', 'cmd', 'expenses-cmd');

function makeData(dataHome) {
  const folder = h.dataFolder(dataHome);
  fs.mkdirSync(folder, { recursive: true });
  const db = path.join(folder, 'expenses.db');
  execFileSync(CMD, [db, 'save_business', JSON.stringify({ business: { name: 'Parvella Bakery', email: '', currency: 'EUR' } })]);
  const cats = ['Supplies', 'Rent', 'Utilities', 'Fuel / Transport', 'Wages', 'Marketing', 'Software', 'Meals'];
  const methods = ['Cash', 'Card', 'Bank transfer', 'Cheque', ''];
  execFileSync('sqlite3', [db], {
    input: `WITH RECURSIVE i(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM i WHERE x < ${ROWS - 1})
      INSERT INTO expenses (expense_date, category, vendor, amount, payment_method)
      SELECT date('2026-01-01', '+' || (x * 365 / ${ROWS}) || ' days'),
             json_extract('${JSON.stringify(cats)}', '$[' || (x % ${cats.length}) || ']'),
             'Vendor ' || (x % 37), round(5 + (x * 7919 % 50000) / 100.0, 2),
             json_extract('${JSON.stringify(methods)}', '$[' || (x % ${methods.length}) || ']') FROM i;
      INSERT INTO receipts (expense_id, file_name, media_type, size, sha256, data)
      SELECT id, 'r.png', 'image/png', 1, 'x', x'00' FROM expenses WHERE id % 5 = 0;`,
  });
}

async function main() {
  const xvfb = await ensureDisplay();
  const dataHome = h.makeDataHome();
  makeData(dataHome);
  const app = await h.startApp({ dataHome });
  const times = [];
  let file;
  try {
    await app.script(`views.show('report'); const k = document.getElementById('repKind'); k.value = 'year'; k.dispatchEvent(new Event('change'));`);
    await h.until('the year report', () => app.script(`return !!document.querySelector('.report-head') && document.getElementById('repYear').value === '2026' || (document.getElementById('repYear').value = '2026', document.getElementById('repYear').dispatchEvent(new Event('change')), false);`), 60000, 100);
    for (let round = 1; round <= ROUNDS; round++) {
      file = path.join(OUT_DIR, `report-${round}.pdf`);
      const t0 = Date.now();
      await app.script(`window.__saved = null; DB.saveReportPdf = ((save) => async (...a) => { const p = await save(...a); window.__saved = p; return p; })(window.__origSave || (window.__origSave = DB.saveReportPdf)); document.getElementById('repSave').click();`);
      await app.saveDialog(file);
      await h.until('the PDF', quietly(() => app.script('return window.__saved')), 600000, 50);
      const ms = Date.now() - t0;
      times.push(ms);
      console.log(`round ${round}: ${ms} ms (${fs.statSync(file).size} bytes)`);
      await h.until('the view back', quietly(() => app.script(`return !document.getElementById('repSave').disabled`)), 60000, 50);
    }
  } finally {
    await app.quit();
    if (xvfb) xvfb.kill();
  }
  const info = execFileSync('pdfinfo', [file]).toString();
  const pages = /Pages:\s+(\d+)/.exec(info)[1];
  const paper = /Page size:\s+(.*)/.exec(info)[1];
  execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', file, path.join(OUT_DIR, 'page')]);
  console.log(`${ROWS} expenses, 12 months: median ${median(times)} ms over ${ROUNDS} rounds (dialog answer included); ` +
    `${pages} pages, ${paper}; kept in ${OUT_DIR}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
