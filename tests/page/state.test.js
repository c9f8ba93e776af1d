'use strict';
// The page state (currentId, expenses, bizData, taxSettings, detailMarks, drafts, firstView) is changed only by the setters in src/state.js:
// no other file of src/, the markup's inline handlers included, writes those names.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const SRC = path.join(__dirname, '..', '..', 'src');
const NAME = '(?:currentId|expenses|bizData|taxSettings|detailMarks|drafts|firstView)';
const MEMBERS = String.raw`(?:\s*(?:\.[\w$]+|\[[^\]]*\]))*`;
// An assignment (to the name or one of its members), a step, a mutating call or Object.assign on it.
const WRITES = [
  String.raw`(?<![\w$.])${NAME}${MEMBERS}\s*(?:[-+*/%&|^]?=(?!=)|\+\+|--)`,
  String.raw`(?:\+\+|--)\s*${NAME}\b`,
  String.raw`(?<![\w$.])${NAME}${MEMBERS}\s*\.\s*(?:push|pop|shift|unshift|splice|sort|reverse|fill|copyWithin)\s*\(`,
  String.raw`Object\.assign\(\s*${NAME}\b`,
].map((p) => new RegExp(p));

// The state names each line of `text` writes, as "line: code"; whole-line comments are skipped.
function writesIn(text) {
  const found = [];
  text.split('\n').forEach((line, i) => {
    if (/^\s*\/\//.test(line)) return;
    if (WRITES.some((re) => re.test(line))) found.push(`${i + 1}: ${line.trim()}`);
  });
  return found;
}

function pageFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((d) => {
    const full = path.join(dir, d.name);
    if (d.isDirectory()) return pageFiles(full);
    return /\.(js|html)$/.test(d.name) ? [full] : [];
  });
}

test('the pattern finds every kind of write and nothing that only reads', () => {
  const cases = [
    ['currentId = 7;', true],
    ['  expenses = (await DB.listExpenses()) || [];', true],
    ['bizData.currency = "EUR";', true],
    ['expenses[0].amount = 1;', true],
    ['currentId++;', true],
    ['expenses.push(e);', true],
    ['Object.assign(bizData, business);', true],
    ['<button onclick="currentId = null">', true],
    ['if (currentId === null) return;', false],
    ['if (currentId !== openedId) {', false],
    ['report.expenses = [];', false],
    ['return sendWith("import_expenses", { expenses: expenses });', false],
    ['for (let i = 0; i < expenses.length; i++) out.push(expenses[i]);', false],
    ['setCurrentId(null);', false],
    ['setBusiness(Object.assign({}, bizData, business));', false],
    ['// currentId = null here would skip the setter', false],
  ];
  for (const [code, write] of cases) assert.equal(writesIn(code).length > 0, write, code);
});

test('only src/state.js writes the page state', () => {
  const outside = [];
  let inState = [];
  for (const file of pageFiles(SRC)) {
    const writes = writesIn(fs.readFileSync(file, 'utf8'));
    const name = path.relative(SRC, file).split(path.sep).join('/');
    if (name === 'state.js') inState = writes;
    else outside.push(...writes.map((w) => `${name}:${w}`));
  }
  assert.deepEqual(outside, []);
  for (const name of ['currentId', 'expenses', 'bizData']) {
    assert.ok(inState.some((w) => w.includes(name)), `state.js writes ${name}`);
  }
});
