'use strict';
// The bridge's kept list of expenses (host/shell/bridge/kept_list.js): the page's list_expenses
// answered through list_expenses_changes, whole the first time and after the host says so,
// patched from what changed otherwise, with nothing lost when a call fails or a patch does not
// fit; each answer an array of its own, its rows frozen and shared between answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const source = fs.readFileSync(path.join(__dirname, '..', '..', 'host', 'shell', 'bridge', 'kept_list.js'), 'utf8');
const keptList = vm.runInThisContext(`(${source})`, { filename: 'kept_list.js' });

// A host that answers each call with the next of `answers` (a text: the call fails with it),
// parsed afresh as the bridge's send would; `asked` holds each call's name and `since`.
function hostAnswering(...answers) {
  const asked = [];
  const send = (name, args) => {
    asked.push(`${name} ${JSON.parse(args).since}`);
    if (answers.length === 0) return Promise.reject('no more answers');
    const next = answers.shift();
    return typeof next === 'string' ? Promise.reject(next) : Promise.resolve(structuredClone(next));
  };
  return { asked, list: keptList(send) };
}

const row = (id, vendor = `v${id}`) => ({ id, vendor });
const list = (kept) => kept('list_expenses', undefined);

test('only the page\'s list_expenses without arguments is answered here', () => {
  const { asked, list: kept } = hostAnswering();
  assert.equal(kept('get_business', undefined), null);
  assert.equal(kept('list_expenses', {}), null);
  assert.equal(kept('list_expenses_changes', undefined), null);
  assert.deepEqual(asked, []);
});

test('the first call takes the whole list, frozen', async () => {
  const { asked, list: kept } = hostAnswering({ version: 'a', full: [row(2), row(1)] });
  const got = await list(kept);
  assert.deepEqual(got, [row(2), row(1)]);
  assert.ok(got.every(Object.isFrozen));
  assert.ok(!Object.isFrozen(got));
  assert.deepEqual(asked, ['list_expenses_changes null']);
});

test('a later call patches the kept list with the changed and deleted rows', async () => {
  // Kept: 1 2 3 4. Each case's answer since "a", and the list it must give.
  const cases = [
    ['a row changed in place', { count: 4, changed: [2], rows: [[1, row(2, 'new')]] }, [row(1), row(2, 'new'), row(3), row(4)]],
    ['a row deleted', { count: 3, changed: [3], rows: [] }, [row(1), row(2), row(4)]],
    ['a new row first and one last', { count: 6, changed: [5, 6], rows: [[0, row(5)], [5, row(6)]] },
      [row(5), row(1), row(2), row(3), row(4), row(6)]],
    ['a row moved, one deleted, one added', { count: 4, changed: [1, 2, 7], rows: [[2, row(1, 'moved')], [3, row(7)]] },
      [row(3), row(4), row(1, 'moved'), row(7)]],
    ['nothing changed', { count: 4, changed: [], rows: [] }, [row(1), row(2), row(3), row(4)]],
  ];
  for (const [what, patch, want] of cases) {
    const { asked, list: kept } = hostAnswering({ version: 'a', full: [row(1), row(2), row(3), row(4)] },
      { version: 'b', ...patch }, { version: 'c', count: want.length, changed: [], rows: [] });
    const first = await list(kept);
    const second = await list(kept);
    assert.deepEqual(second, want, what);
    assert.ok(second.every(Object.isFrozen), what);
    // The rows that did not change are the very ones of the first answer.
    for (const r of second) {
      const before = first.find((f) => f.id === r.id);
      if (!patch.changed.includes(r.id)) assert.equal(r, before, `${what}: row ${r.id}`);
    }
    assert.deepEqual(await list(kept), want, `${what}: the patched list is the one kept`);
    assert.deepEqual(asked, ['list_expenses_changes null', 'list_expenses_changes a', 'list_expenses_changes b'], what);
  }
});

test('a whole answer replaces the kept list: after a restore, another program\'s commit or a large import', async () => {
  const { asked, list: kept } = hostAnswering({ version: 'a', full: [row(1), row(2)] },
    { version: 'x', full: [row(9)] }, { version: 'y', count: 2, changed: [8], rows: [[0, row(8)]] });
  await list(kept);
  assert.deepEqual(await list(kept), [row(9)]);
  assert.deepEqual(await list(kept), [row(8), row(9)]);
  assert.deepEqual(asked, ['list_expenses_changes null', 'list_expenses_changes a', 'list_expenses_changes x']);
});

test('where the host keeps no list (version null) every call asks for the whole list', async () => {
  const { asked, list: kept } = hostAnswering({ version: null, full: [row(1)] }, { version: null, full: [row(2)] });
  assert.deepEqual(await list(kept), [row(1)]);
  assert.deepEqual(await list(kept), [row(2)]);
  assert.deepEqual(asked, ['list_expenses_changes null', 'list_expenses_changes null']);
});

test('a patch that does not fit the kept list asks again for the whole list', async () => {
  const cases = [
    ['the count differs', { count: 5, changed: [], rows: [] }],
    ['a row put past the end', { count: 2, changed: [2], rows: [[3, row(2)]] }],
    ['no rows array', { count: 2, changed: [] }],
  ];
  for (const [what, patch] of cases) {
    const { asked, list: kept } = hostAnswering({ version: 'a', full: [row(1), row(2)] }, { version: 'b', ...patch },
      { version: 'c', full: [row(1), row(3)] }, { version: 'd', count: 2, changed: [], rows: [] });
    await list(kept);
    assert.deepEqual(await list(kept), [row(1), row(3)], what);
    assert.deepEqual(await list(kept), [row(1), row(3)], what);
    assert.deepEqual(asked, ['list_expenses_changes null', 'list_expenses_changes a', 'list_expenses_changes null',
      'list_expenses_changes c'], what);
  }
});

test('a failed call rejects with the host\'s text and loses no change: the next asks from the last list held', async () => {
  const { asked, list: kept } = hostAnswering({ version: 'a', full: [row(1), row(2)] }, 'database is locked',
    { version: 'c', count: 1, changed: [1], rows: [] });
  await list(kept);
  await assert.rejects(list(kept), (e) => e === 'database is locked');
  assert.deepEqual(await list(kept), [row(2)]);
  assert.deepEqual(asked, ['list_expenses_changes null', 'list_expenses_changes a', 'list_expenses_changes a']);
});

test('an answer that is no list rejects, and the list kept before it stays', async () => {
  const cases = [
    ['the first call', [{ version: 'a' }], 1],
    ['the whole list asked again after a patch that did not fit',
      [{ version: 'a', full: [row(1)] }, { version: 'b', count: 9, changed: [], rows: [] }, null], 2],
  ];
  for (const [what, answers, failing] of cases) {
    const { asked, list: kept } = hostAnswering(...answers, { version: 'z', count: 1, changed: [], rows: [] });
    for (let i = 1; i < failing; i++) await list(kept);
    await assert.rejects(list(kept), (e) => e === 'no answer from the host', what);
    assert.equal(asked.length, answers.length, what);
    if (failing > 1) assert.deepEqual(await list(kept), [row(1)], `${what}: patched from the list kept before`);
  }
});

test('each answer is an array of its own, and two calls in flight each patch the list they asked from', async () => {
  const { asked, list: kept } = hostAnswering({ version: 'a', full: [row(1), row(2)] },
    { version: 'b', count: 1, changed: [1], rows: [] }, { version: 'c', count: 3, changed: [3], rows: [[2, row(3)]] });
  const first = await list(kept);
  first.push(row(99));
  const [second, third] = await Promise.all([list(kept), list(kept)]);
  assert.deepEqual(second, [row(2)]);
  assert.deepEqual(third, [row(1), row(2), row(3)]);
  assert.notEqual(second, third);
  assert.throws(() => { 'use strict'; third[0].vendor = 'changed'; }, TypeError);
  assert.deepEqual(asked, ['list_expenses_changes null', 'list_expenses_changes a', 'list_expenses_changes a']);
});
