'use strict';
// More ▾ → "Export for accountant…": one export_bundle call, and a toast for where it went.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./load-page');

test('export for accountant: the path, a cancel or a failure', async () => {
  const cases = [
    [() => '/home/u/expenses-for-accountant-2025-06-15.zip', 'Saved: /home/u/expenses-for-accountant-2025-06-15.zip'],
    [() => 'C:\\Users\\u\\Für den Steuerberater.zip', 'Saved: C:\\Users\\u\\Für den Steuerberater.zip'],
    [() => null, 'Export cancelled'],
    [() => { throw 'Failure to create temporary file: Permission denied'; }, 'Export failed'],
  ];
  for (const [exportBundle, shown] of cases) {
    const p = await loadPage({ handlers: { export_bundle: exportBundle } });
    const before = p.$('#mainArea').innerHTML;
    p.$('#moreBtn').click();
    p.$('#moreList [data-action=accountant]').click();
    await p.settle();
    assert.equal(p.toast(), shown);
    // No argument object: the command takes none.
    assert.deepEqual(p.calls.filter((c) => c[0] === 'export_bundle'), [['export_bundle']]);
    assert.equal(p.$('#mainArea').innerHTML, before);
    assert.deepEqual(p.errors, []);
  }
});
