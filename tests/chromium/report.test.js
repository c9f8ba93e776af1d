'use strict';
// The period report on paper in Chromium, the engine that prints it on Windows (WebView2's
// PrintToPdf): the page is held in the state it prints from (the print-only sheet, the print
// stylesheet) while the engine prints it, and the PDF is read back with pdftotext.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, printReport } = require('./engine');
const { makeDataHome, until } = require('../e2e/harness');

test('the report prints alone in Chromium: business, period and total on page 1, a sheet per page, no control', async (t) => {
  const dataHome = makeDataHome();
  fs.mkdirSync(dataHome, { recursive: true });
  const app = await startApp({ dataHome });
  t.after(() => app.quit());
  await app.invoke('save_business', { business: { name: 'Parvella Bakery', email: '', currency: 'EUR' } });
  for (const [date, vendor, amount] of [['2026-01-10', 'Flour Mill', 120.5], ['2026-03-31', 'Power Co', 79.5],
    ['2026-04-01', 'Outside The Quarter', 5000]]) {
    await app.invoke('save_expense', { expense: { expense_date: date, vendor, category: 'Rent', amount } });
  }
  await app.script('return loadBusiness()');
  await app.script(`views.show('report');
    const set = (id, v) => { const e = document.getElementById(id); e.value = v; e.dispatchEvent(new Event('change')); };
    set('repKind', 'quarter'); set('repYear', '2026'); set('repQuarter', '1');`);
  await until('the Q1 report', () => app.script(
    `const t = document.querySelector('.report-period'); return t && t.textContent === 'Report for Q1 2026';`));
  const total = await app.script('return money(200)');

  const pdf = await printReport(app, { width: 21.59, height: 27.94 });

  const file = path.join(dataHome, 'q1.pdf');
  fs.writeFileSync(file, pdf);
  const page1 = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-layout', file, '-']).toString();
  assert.match(page1, /Parvella Bakery/);
  assert.match(page1, /Report for Q1 2026/);
  assert.ok(page1.includes(total), `the total ${total} on page 1:\n${page1}`);
  const all = execFileSync('pdftotext', ['-layout', file, '-']).toString();
  assert.ok(all.includes('Power Co') && !all.includes('Outside The Quarter'), all);
  assert.match(all, /Parvella Bakery · Q1 2026\s+Expenses, page 1 of 1/);
  for (const control of ['Save as PDF', 'More ▾', '+ New expense', 'Search vendor', 'Period']) {
    assert.ok(!all.includes(control), `"${control}" printed:\n${all}`);
  }
});
