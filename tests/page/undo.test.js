'use strict';
// Undo of a delete: the toast's "Undo" button and Ctrl+Z while it shows, and nothing after.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const STORED = { id: 7, expense_date: '2025-06-03', category: 'Rent', vendor: 'V', amount: 12.5,
  payment_method: 'Cheque', notes: 'kept' };

// A page whose host keeps its list, so a delete and a restore show in it.
async function undoPage(handlers = {}) {
  let list = [item(7, { expense_date: '2025-06-03', vendor: 'V', amount: 12.5 })];
  const restored = [];
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    fakeTimers: true,
    handlers: Object.assign({
      list_expenses: () => list,
      get_expense: () => STORED,
      delete_expense: () => { list = []; return null; },
      restore_expense: (a) => {
        restored.push(a.expense);
        list = [item(7, { expense_date: '2025-06-03', vendor: 'V' })];
        return 7;
      },
    }, handlers),
  });
  p.$('.item').click();
  await p.settle();
  p.$('.btn-danger').click();
  await p.settle();
  return { p, restored };
}

function ctrlZ(p, init = {}) {
  const event = new p.window.KeyboardEvent('keydown',
    Object.assign({ key: 'z', ctrlKey: true, bubbles: true, cancelable: true }, init));
  p.document.body.dispatchEvent(event);
  return event.defaultPrevented;
}

const undoButton = (p) => p.$('#toast .toast__action');
const shown = (p) => p.$('#toast').classList.contains('show');
// The toast's own timer: the last one set for the offer's length.
const offerTimer = (p) => p.timers.filter((t) => t.ms === 6000).pop();

test('after a delete the toast offers Undo, which puts back the record read before the delete', async () => {
  const { p, restored } = await undoPage();
  assert.equal(p.toast(), 'Deleted', 'the text is the plain notice\'s; the button draws its label');
  assert.equal(undoButton(p).getAttribute('aria-label'), 'Undo');
  assert.equal(undoButton(p).dataset.label, 'Undo');
  assert.equal(undoButton(p).type, 'button');
  assert.ok(shown(p) && p.$('#toast').classList.contains('toast--action'));
  assert.equal(p.$$('.item').length, 0);

  p.calls.length = 0;
  undoButton(p).click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(restored)), [STORED], 'every field and the id, as get_expense gave them');
  assert.deepEqual(p.commandsSent(), ['restore_expense', 'list_expenses']);
  assert.equal(p.toast(), 'Expense restored');
  assert.equal(p.$('#toast .toast__action'), null, 'a plain notice again');
  assert.equal(p.$$('.item').length, 1);
  assert.equal(p.$$('.item.active').length, 0, 'nothing is opened or selected');
  assert.equal(p.text('#mainArea h2'), 'Expense summary');
  assert.equal(ctrlZ(p), false, 'the offer is gone once taken');
  await p.settle();
  assert.equal(restored.length, 1);
});

test('Ctrl+Z undoes while the offer shows; after its timeout neither it nor the button does anything', async () => {
  const { p, restored } = await undoPage();
  assert.equal(ctrlZ(p, { shiftKey: true }), false, 'Ctrl+Shift+Z is not undo');
  assert.equal(ctrlZ(p, { ctrlKey: false }), false, 'a plain z is typing');
  assert.equal(ctrlZ(p), true);
  await p.settle();
  assert.equal(restored.length, 1);
  assert.equal(p.toast(), 'Expense restored');

  const q = await undoPage();
  const button = undoButton(q.p);
  offerTimer(q.p).fn();
  assert.ok(!shown(q.p) && !q.p.$('#toast').classList.contains('toast--action'), 'hidden, and takes no pointer');
  assert.equal(ctrlZ(q.p), false);
  button.click();
  await q.p.settle();
  assert.deepEqual(q.restored, []);
  assert.deepEqual(q.p.commandsSent().filter((c) => c === 'restore_expense'), []);
});

test('a plain notice shown just before the delete does not cut the offer short', async () => {
  const { p, restored } = await undoPage();
  // The delete follows quickly on an earlier notice (a save, say) whose 2600 ms timer is pending.
  p.window.showToast('Expense saved');
  p.window.showToast('Deleted', { label: 'Undo', run: () => p.window.undoDelete(STORED) });
  p.timers.filter((t) => t.ms === 2600).forEach((t) => t.fn());
  assert.ok(shown(p), 'the offer keeps its own time');
  assert.equal(ctrlZ(p), true);
  await p.settle();
  assert.equal(restored.length, 1);
});

test('a later notice takes the offer away, and an old offer\'s timer does not hide it', async () => {
  const { p, restored } = await undoPage();
  const timer = offerTimer(p);
  p.window.showToast('Saved');
  assert.equal(p.toast(), 'Saved');
  assert.equal(undoButton(p), null);
  assert.equal(ctrlZ(p), false);
  timer.fn();
  assert.ok(shown(p), 'the stale timer leaves the new notice alone');
  await p.settle();
  assert.deepEqual(restored, []);
});

test('a refused restore shows the host text; a record that could not be read means no Undo', async () => {
  const taken = 'Cannot restore the expense: id 7 is already taken';
  const { p } = await undoPage({ restore_expense: () => { throw taken; } });
  undoButton(p).click();
  await p.settle();
  assert.equal(p.toast(), taken);

  let reads = 0;
  // Opened fine; gone by the time the delete reads it again.
  const q = await undoPage({ get_expense: () => { if (++reads > 1) throw 'Query returned no rows'; return STORED; } });
  assert.equal(q.p.toast(), 'Deleted');
  assert.equal(undoButton(q.p), null);
});
