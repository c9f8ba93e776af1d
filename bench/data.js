'use strict';
// The benchmarks' expense file: `count` expenses over the last three years, 40 categories and
// 300 vendors, a tenth of them "Shell Station" (the search benchmark's matches).
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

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

module.exports = { makeData };
