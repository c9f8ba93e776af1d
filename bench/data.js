'use strict';
// What the benchmarks share: their expense file, a median, and an X display when there is none.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

// Starts a private Xvfb and points DISPLAY at it when no display is set; returns its process.
async function ensureDisplay() {
  if (process.env.DISPLAY) return null;
  const fdFile = path.join(fs.mkdtempSync('/tmp/parvella-bench-x-'), 'display');
  const fd = fs.openSync(fdFile, 'w');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', fd] });
  for (let i = 0; i < 600 && !fs.readFileSync(fdFile, 'utf8').trim(); i++) await new Promise((r) => setTimeout(r, 50));
  process.env.DISPLAY = `:${fs.readFileSync(fdFile, 'utf8').trim()}`;
  return xvfb;
}

// The expense file: `count` expenses over the last three years, 40 categories and 300 vendors,
// a tenth of them "Shell Station" (the search benchmark's matches).

function makeData(dataHome, cmd, count) {
  // Loaded here: the harness reads EXPENSES_BIN when it loads, which the benchmarks set first.
  const { dataFolder } = require('../tests/e2e/harness');
  const folder = dataFolder(dataHome);
  fs.mkdirSync(folder, { recursive: true });
  const db = path.join(folder, 'expenses.db');
  execFileSync(cmd, [db, 'get_business'], { stdio: 'ignore' }); // creates the file as the program does
  execFileSync('sqlite3', [db, `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT INTO expenses (expense_date, category, vendor, amount, payment_method, notes)
    SELECT date('now', 'localtime', '-' || (abs(random()) % 1095) || ' days'),
           'Category ' || (abs(random()) % 40),
           CASE abs(random()) % 10 WHEN 0 THEN 'Shell Station ' ELSE 'Vendor ' END || (abs(random()) % 300),
           round((abs(random()) % 100000) / 100.0, 2),
           CASE abs(random()) % 3 WHEN 0 THEN 'Card' WHEN 1 THEN 'Cash' ELSE 'Bank transfer' END,
           'note ' || i
    FROM n;`]);
  return db;
}

module.exports = { makeData, median, ensureDisplay };
