'use strict';
// Large answers through the command bridge: megabytes of JSON reach the page's promise as the
// very value the core produced, whatever characters the stored texts hold, and errors stay
// plain texts.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

const CMD = path.join(path.dirname(path.dirname(h.APP_BIN)), 'cmd', 'expenses-cmd');
const ROWS = 20000;
const BIG = 2 * 1024 * 1024;

// Texts that take every route through the conversions: plain ASCII, Latin-1, other planes,
// the line separators JavaScript once refused in literals, escapes and an embedded NUL.
const TEXTS = ['Plain ASCII', 'Café crème', '東京 出張', 'Emoji 😀 🚕', 'line\u2028para\u2029end',
  'quote " back \\ slash', 'tab\tnew\nline', 'nul\u0000inside', '<img src=x onerror=alert(1)>', ''];

const sqlText = (s) => (s.includes('\u0000')
  ? s.split('\u0000').map(sqlText).join(' || char(0) || ')
  : `'${s.replace(/'/g, "''")}'`);

function fill(db) {
  execFileSync(CMD, [db, 'get_business'], { stdio: 'ignore' }); // the file as the program makes it
  const rows = [];
  for (let i = 0; i < ROWS; i++) {
    const t = (k) => sqlText(TEXTS[(i + k) % TEXTS.length]);
    const day = String(1 + (i % 28)).padStart(2, '0');
    const amount = [12.5, 0.01, 1234567.89, 40, 1e21, 3.3333333333333335][i % 6];
    rows.push(`('2025-${String(1 + (i % 12)).padStart(2, '0')}-${day}', ${t(1)}, ${t(2)}, ${amount}, ${t(3)}, ${t(4)})`);
  }
  const sql = ['BEGIN;',
    `INSERT INTO expenses (expense_date, category, vendor, amount, payment_method, notes) VALUES ${rows.join(',\n')};`,
    // Two answers of megabytes on their own: one all ASCII, one all outside it.
    `INSERT INTO expenses (expense_date, category, vendor, amount, payment_method, notes) VALUES
       ('2026-01-01', 'Big', printf('%.*c', ${BIG}, 'v'), 1, 'Card', printf('%.*c', ${BIG}, 'n')),
       ('2026-01-02', 'Big', replace(printf('%.*c', ${BIG / 4}, 'x'), 'x', 'é😀'), 9e999, 'Cash',
        replace(printf('%.*c', ${BIG / 4}, 'x'), 'x', '東😀'));`,
    'COMMIT;'].join('\n');
  execFileSync('sqlite3', [db], { input: sql });
}

// What the core answers for this call, as the page would write it back out: same values, same
// key order.
function expected(db, ...command) {
  return JSON.stringify(JSON.parse(execFileSync(CMD, [db, ...command], { encoding: 'utf8', maxBuffer: 1 << 28 })));
}

// Runs `call` (an expression using DB) in the page and answers its result written out as JSON,
// or the rejection as { error, type }.
function inPage(app, call, ...args) {
  return app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    Promise.resolve().then(() => ${call})
      .then((v) => done({ json: JSON.stringify(v) }), (e) => done({ error: e, type: typeof e }));`, ...args);
}

function sameText(actual, wanted, what) {
  if (actual === wanted) return;
  let i = 0;
  while (i < actual.length && actual[i] === wanted[i]) i++;
  assert.fail(`${what}: ${actual.length} characters against ${wanted.length}, first difference at ${i}: ` +
    `${JSON.stringify(actual.slice(i, i + 60))} for ${JSON.stringify(wanted.slice(i, i + 60))}`);
}

describe('large answers through the bridge', () => {
  let app;
  let db;
  let big;
  before(async () => {
    assert.ok(fs.existsSync(CMD), `build ${CMD} first`);
    ({ app, db } = await h.startAppOn(fill));
    big = execFileSync('sqlite3', [db, "SELECT id FROM expenses WHERE category = 'Big' ORDER BY id"],
      { encoding: 'utf8' }).trim().split('\n').map(Number);
    await app.driver.manage().setTimeouts({ script: 120000 });
  });
  after(() => app && app.quit());

  it('the whole list arrives exactly as the core writes it', async () => {
    const got = await inPage(app, 'DB.listExpenses()');
    assert.equal(got.error, undefined);
    const wanted = expected(db, 'list_expenses');
    assert.ok(wanted.length > 2 * BIG, 'the answer is megabytes long');
    sameText(got.json, wanted, 'list_expenses');
  });

  for (const [what, index] of [['an ASCII expense of megabytes', 0], ['one of megabytes outside ASCII', 1]]) {
    it(`get_expense answers ${what} unchanged`, async () => {
      const id = big[index];
      const got = await inPage(app, 'DB.getExpense(args[0])', id);
      assert.equal(got.error, undefined);
      sameText(got.json, expected(db, 'get_expense', JSON.stringify({ id })), `get_expense ${id}`);
    });
  }

  it('a text of megabytes sent by the page is stored and read back unchanged', async () => {
    const got = await inPage(app, `DB.saveExpense({ amount: 5, vendor: 'Round trip', notes: args[0] })
      .then((id) => DB.getExpense(id)).then((e) => e.notes === args[0] ? 'same' : 'changed: ' + e.notes.length)`,
    'ü€😀\u2028'.repeat(BIG / 8));
    assert.deepEqual(got, { json: '"same"' });
  });

  it('errors stay plain texts, carried exactly', async () => {
    for (const name of ['no_such', 'Café 😀 "quoted" \\ \u2028', 'x'.repeat(100000)]) {
      assert.deepEqual(await inPage(app, 'window.__PARVELLA__.invoke(args[0])', name),
        { error: `Command ${name} not found`, type: 'string' }, name.slice(0, 40));
    }
    assert.deepEqual(await inPage(app, 'DB.getExpense(-1)'), { error: 'Query returned no rows', type: 'string' });
  });

  it('answers still come back in the order the calls were made', async () => {
    const got = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const seen = [];
      const calls = [DB.listExpenses().then((l) => seen.push('list ' + l.length)),
        DB.getBusiness().then((b) => seen.push('business ' + b.currency)),
        window.__PARVELLA__.invoke('nope').catch((e) => seen.push(e)),
        DB.getExpense(arguments[0]).then((e) => seen.push('expense ' + e.vendor.length))];
      Promise.all(calls).then(() => done(seen), (e) => done(String(e)));`, big[0]);
    assert.deepEqual(got, [`list ${ROWS + 3}`, 'business USD', 'Command nope not found', `expense ${BIG}`]);
  });

  // After a change the bridge asks the host only for what changed since the list it holds.
  it('the list after saves, edits, deletes and an undo is the core\'s list, each answer the page\'s own', async () => {
    const got = await inPage(app, `(async () => {
      const first = await DB.listExpenses();
      await DB.saveExpense({ expense_date: '2025-06-15', vendor: 'Patched in', amount: 3 });
      await DB.saveExpense({ id: first[5].id, expense_date: '2024-01-01', vendor: 'Moved down', amount: 4 });
      const gone = await DB.getExpense(first[3].id);
      await DB.deleteExpense(first[3].id);
      await DB.deleteExpense(first[7].id);
      const between = (await DB.listExpenses()).length;
      await DB.restoreExpense(gone);
      first.length = 0; // the page's own array: emptying it changes no later answer
      const list = await DB.listExpenses();
      let changed;
      try { list[1].vendor = 'changed by the page'; changed = list[1].vendor === 'changed by the page'; } catch (e) { changed = false; }
      const again = await DB.listExpenses();
      return { list, between, changed, same: JSON.stringify(again) === JSON.stringify(list) };
    })()`);
    assert.equal(got.error, undefined);
    const v = JSON.parse(got.json);
    assert.equal(v.between, ROWS + 2, 'one saved, two deleted');
    assert.equal(v.changed, false, 'the rows handed out cannot be changed by the page');
    assert.ok(v.same, 'an unchanged list answers the same');
    sameText(JSON.stringify(v.list), expected(db, 'list_expenses'), 'the list after the changes');
  });
});
