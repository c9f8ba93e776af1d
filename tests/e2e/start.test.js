'use strict';
// The start of the real window on a long list: the first view, drawn from first_view, shows this
// month's first rows in a list as tall as the month, the summary's totals equal those of the whole
// list, and once the whole list is in, it is all there: the last rows of the month, a search over
// every expense, every category to filter by. A start with nothing held for an undo writes nothing
// to the file.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

const CMD = path.join(path.dirname(path.dirname(h.APP_BIN)), 'cmd', 'expenses-cmd');
const ROWS = 30000;

// ROWS expenses over the last three years, a tenth of them this month, 40 categories.
function fill(db) {
  execFileSync(CMD, [db, 'get_business'], { stdio: 'ignore' });
  execFileSync('sqlite3', [db, `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ROWS})
    INSERT INTO expenses (expense_date, category, vendor, amount, payment_method, notes)
    SELECT CASE WHEN i % 10 = 0 THEN date('now', 'localtime', 'start of month', '+' || (i % 27) || ' days')
                ELSE date('now', 'localtime', 'start of month', '-' || (1 + i % 1095) || ' days') END,
           'Category ' || (i % 40), CASE i % 7 WHEN 0 THEN 'Shell Station ' ELSE 'Vendor ' END || (i % 300),
           (i % 9000) / 100.0 + 1, 'Card', '' FROM n`]);
}

// The file change counter of the database header: every committed write moves it.
const changeCounter = (db) => fs.readFileSync(db).readUInt32BE(24);

const cmd = (db, ...args) => JSON.parse(execFileSync(CMD, [db, ...args], { encoding: 'utf8', maxBuffer: 1 << 28 }));

describe('start on a long list', () => {
  let app;
  let db;
  let filled;
  before(async () => {
    assert.ok(fs.existsSync(CMD), `build ${CMD} first`);
    ({ app, db } = await h.startAppOn((file) => { fill(file); filled = changeCounter(file); }));
  });
  after(() => app && app.quit());

  it('shows the first view from first_view, then holds the whole list', async () => {
    const month = await app.script('return monthKey(new Date())');
    const rows = await app.script('return firstScreenRows()');
    const wanted = cmd(db, 'first_view', JSON.stringify({ month, rows }));
    const answered = await app.invoke('first_view', { month, rows });
    assert.deepEqual(answered, { ok: true, value: wanted }, 'the bridge answers what the core does');
    assert.ok(wanted.count > rows, `a month longer than a screen (${wanted.count})`);

    const seen = await app.script(`return {
      busy: document.getElementById('itemList').hasAttribute('aria-busy'),
      height: document.querySelector('.item-list__canvas').style.height,
      ids: Array.from(document.querySelectorAll('#itemList .item')).map((r) => Number(r.id.slice(7))),
      tiles: Array.from(document.querySelectorAll('.stat__n')).map((n) => n.textContent),
      held: expenses.length,
      cats: document.getElementById('catFilter').options.length }`);
    assert.equal(seen.busy, false);
    assert.equal(seen.height, `${wanted.count * 61}px`);
    assert.deepEqual(seen.ids, wanted.rows.slice(0, seen.ids.length).map((r) => r.id), 'the month\'s first rows, in order');
    const money = await app.script('return [arguments[0], arguments[1], arguments[2]].map(money)',
      wanted.months[5], wanted.year, wanted.all);
    assert.deepEqual(seen.tiles, money, 'the tiles the whole list draws are the host\'s totals');
    assert.equal(seen.held, ROWS);
    assert.equal(seen.cats, 41);
    assert.equal(changeCounter(db), filled, 'the start wrote nothing');

    // The whole list is usable: the month's last row at the end, a search over all time.
    const last = await app.script(`const list = document.getElementById('itemList');
      list.scrollTop = list.scrollHeight; drawRows();
      const drawn = list.querySelectorAll('.item');
      return Number(drawn[drawn.length - 1].id.slice(7))`);
    const monthIds = cmd(db, 'list_expenses').filter((e) => e.expense_date.startsWith(month)).map((e) => e.id);
    assert.equal(last, monthIds[monthIds.length - 1]);
    const found = await app.script(`document.getElementById('periodFilter').value = 'all';
      const box = document.getElementById('searchInput');
      box.value = 'shell station'; box.dispatchEvent(new Event('input'));
      return document.querySelector('#itemList .item').getAttribute('aria-setsize')`);
    assert.equal(Number(found), Math.floor(ROWS / 7));
  });
});
