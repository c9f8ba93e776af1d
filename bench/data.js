'use strict';
// What the benchmarks share: their expense file, a median, and an X display when there is none.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

// A private Xvfb with -noreset (a program starting while the server resets after the last
// client left cannot open the display). Resolves with { display, process, stop } once Xvfb has
// written its display number, which it does when it accepts clients.
function startXvfb(screen) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const gone = new Promise((r) => xvfb.on('exit', r));
  const stop = async () => { xvfb.kill(); await gone; };
  return new Promise((resolve, reject) => {
    let text = '';
    const fail = (why) => { clearTimeout(bound); xvfb.kill(); reject(new Error(`Xvfb did not start: ${why}`)); };
    const bound = setTimeout(() => fail('no display number within 30 s'), 30000);
    xvfb.on('error', (err) => fail(err.message));
    const ended = () => fail('it ended');
    xvfb.on('exit', ended);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (!text.includes('\n')) return;
      clearTimeout(bound);
      xvfb.off('exit', ended);
      resolve({ display: `:${text.trim()}`, process: xvfb, stop });
    });
  });
}

// Starts a private Xvfb and points DISPLAY at it when no display is set; returns its process.
async function ensureDisplay() {
  if (process.env.DISPLAY) return null;
  const x = await startXvfb('1280x800');
  process.env.DISPLAY = x.display;
  return x.process;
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

module.exports = { makeData, median, ensureDisplay, startXvfb };
