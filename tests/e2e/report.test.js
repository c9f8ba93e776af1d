'use strict';
// The period report saved as PDF in the real window: chosen in the Report view, printed by
// WebKitGTK through the save dialog, and read back with pdftotext as an accountant would see it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, makeDataHome, until } = require('./harness');

test('Save as PDF… writes the quarter\'s report on the locale\'s paper, without the page\'s controls', async (t) => {
  const dataHome = makeDataHome();
  // LC_PAPER alone decides the paper (LC_ALL would override it, so it is cleared).
  const app = await startApp({ dataHome, env: { LC_ALL: '', LC_PAPER: 'en_US.UTF-8' } });
  t.after(() => app.quit());
  await app.invoke('save_business', { business: { name: 'Parvella Bakery', email: '', currency: 'EUR' } });
  const rows = [['2026-01-10', 'Flour Mill', 120.5], ['2026-02-03', 'Landlord', 900], ['2026-03-31', 'Power Co', 79.5],
    ['2026-04-01', 'Outside The Quarter', 5000]];
  for (const [date, vendor, amount] of rows) {
    await app.invoke('save_expense', { expense: { expense_date: date, vendor, category: 'Rent', amount } });
  }
  await app.script('return loadBusiness()');
  await app.script(`views.show('report');
    const set = (id, v) => { const e = document.getElementById(id); e.value = v; e.dispatchEvent(new Event('change')); };
    set('repKind', 'quarter'); set('repYear', '2026'); set('repQuarter', '1');`);
  await until('the Q1 report', () => app.script(
    `const t = document.querySelector('.report-period'); return t && t.textContent === 'Report for Q1 2026';`));
  const total = await app.script('return money(1100)');

  const file = path.join(dataHome, 'q1.pdf');
  await app.script(`document.getElementById('repSave').click()`);
  await app.saveDialog(file);
  await until('the saved toast', () => app.script(
    `return document.getElementById('toast').textContent === 'Saved the report as ' + arguments[0]`, file));

  const info = execFileSync('pdfinfo', [file]).toString();
  assert.match(info, /Page size:\s+612 x 792 pts \(letter\)/);
  const page1 = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-layout', file, '-']).toString();
  assert.match(page1, /Parvella Bakery/);
  assert.match(page1, /Report for Q1 2026/);
  assert.ok(page1.includes(total), `the total ${total} on page 1:\n${page1}`);
  const all = execFileSync('pdftotext', ['-layout', file, '-']).toString();
  assert.ok(all.includes('Power Co') && !all.includes('Outside The Quarter'), all);
  assert.match(all, /Parvella Bakery · Q1 2026\s+Expenses, page 1 of 1/);
  for (const control of ['Save as PDF', 'More ▾', '+ New expense', 'Summary', 'Search vendor', 'Period']) {
    assert.ok(!all.includes(control), `"${control}" printed:\n${all}`);
  }
  // The sheet made for the paper is gone again.
  assert.equal(await app.script('return document.getElementById("reportPrint")'), null);
});
