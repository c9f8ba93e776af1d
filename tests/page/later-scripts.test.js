'use strict';
// The scripts held back until the first picture is painted: what the first picture offers before
// they have run (the top bar's buttons, the Inbox, a row of the list, the More menu) waits for
// them and then does what it does, and the start's later work runs them once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const cases = [
  ['"+ New expense"', (p) => p.window.newExpense(), 'form', '#fDate'],
  ['the Inbox link', (p) => p.window.showInbox(), 'inbox', '#mainArea h2'],
  ['a row of the list', (p) => p.$('#itemList .item').click(), 'form', '#fVendor'],
  ['a view of theirs asked of the registry', (p) => p.eval("views.show('report')"), 'report', '.report-title'],
  ['More → Tax…', (p) => { p.$('#moreBtn').click(); p.$('[data-action="tax"]').click(); }, 'tax', '.tax-settings'],
];

for (const [what, act, view, drawn] of cases) {
  test(`${what} before the later scripts have run shows its view once they have`, async () => {
    const p = await loadPage({
      now: '2025-06-15T12:00:00Z',
      holdFrames: true,
      expenses: [item(1, { expense_date: '2025-06-10', vendor: 'Acme', amount: 5 })],
      handlers: { get_expense: () => item(1, { expense_date: '2025-06-10', vendor: 'Acme', amount: 5 }) },
    });
    assert.equal(p.eval('laterScripts.ran'), false, 'held until the first frame');
    assert.equal(p.eval("typeof taxView"), 'undefined');
    act(p);
    await p.settle();
    assert.equal(p.eval('laterScripts.ran'), true);
    assert.equal(p.eval('views.current'), view);
    assert.ok(p.$(drawn), `${drawn} is drawn`);

    // The start's work after its first frame finds them run and does not run them again.
    await p.runFrames();
    assert.ok(p.commandsSent().includes('list_drafts'), 'the Inbox drafts are read');
    assert.deepEqual(p.errors, []);
    p.close();
  });
}

test('the start runs the later scripts after its first frame, and a view still unknown is refused', async () => {
  const p = await loadPage({ holdFrames: true });
  assert.equal(p.$('#laterScripts') !== null, true, 'still held');
  assert.equal(p.commandsSent().includes('get_tax_settings'), false);
  await p.runFrames();
  assert.equal(p.eval('laterScripts.ran'), true);
  assert.equal(p.$('#laterScripts'), null, 'the template is gone once its scripts ran');
  assert.ok(p.commandsSent().includes('get_tax_settings'));
  assert.throws(() => p.eval("views.show('nope')"), (e) => e.message === 'No view named "nope"');
  assert.deepEqual(p.errors, []);
  p.close();
});
