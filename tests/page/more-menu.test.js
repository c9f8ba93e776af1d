'use strict';
// The top bar's "More ▾" menu, driven from the keyboard and the mouse.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./load-page');

function key(p, target, k) {
  target.dispatchEvent(new p.window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
}

function focusName(p) {
  const a = p.document.activeElement;
  return a === p.document.body ? '' : a.id || a.textContent;
}

async function menuPage() {
  const p = await loadPage();
  p.eval("window.__ran = []; moreMenu.handle('import', () => __ran.push('import')); " +
    "moreMenu.handle('backups', () => __ran.push('backups')); moreMenu.handle('report', () => __ran.push('report')); " +
    "moreMenu.handle('accountant', () => __ran.push('accountant')); moreMenu.handle('about', () => __ran.push('about'));");
  const state = () => ({
    open: !p.$('#moreList').hidden,
    expanded: p.$('#moreBtn').getAttribute('aria-expanded'),
    focus: focusName(p),
    ran: Array.from(p.eval('__ran')),
  });
  return { p, state };
}

test('the menu sits after the four buttons, closed, with its items, About last', async () => {
  const { p, state } = await menuPage();
  assert.deepEqual(p.$$('.topbar-actions button').map((b) => b.textContent.trim()),
    ['Summary', 'Export', 'Business', '+ New expense', 'More ▾']);
  assert.deepEqual(p.$$('#moreList [role=menuitem]').map((b) => b.textContent),
    ['Import CSV…', 'Scan receipts…', 'Backups…', 'Report…', 'Export for accountant…', 'Tax…', 'About Parvella Expenses']);
  assert.deepEqual(state(), { open: false, expanded: 'false', focus: '', ran: [] });
});

test('keyboard: open, move with wrap, run, and escape back to the button', async () => {
  const { p, state } = await menuPage();
  const btn = p.$('#moreBtn');
  btn.focus();
  const steps = [
    [btn, 'ArrowDown', { open: true, focus: 'Import CSV…' }],
    [null, 'ArrowDown', { open: true, focus: 'Scan receipts…' }],
    [null, 'ArrowDown', { open: true, focus: 'Backups…' }],
    [null, 'ArrowDown', { open: true, focus: 'Report…' }],
    [null, 'ArrowDown', { open: true, focus: 'Export for accountant…' }],
    [null, 'ArrowDown', { open: true, focus: 'Tax…' }],
    [null, 'ArrowDown', { open: true, focus: 'About Parvella Expenses' }],
    [null, 'ArrowDown', { open: true, focus: 'Import CSV…' }],
    [null, 'ArrowUp', { open: true, focus: 'About Parvella Expenses' }],
    [null, 'ArrowUp', { open: true, focus: 'Tax…' }],
    [null, 'ArrowUp', { open: true, focus: 'Export for accountant…' }],
    [null, 'Home', { open: true, focus: 'Import CSV…' }],
    [null, 'End', { open: true, focus: 'About Parvella Expenses' }],
    [null, 'Escape', { open: false, focus: 'moreBtn' }],
    [btn, 'ArrowUp', { open: true, focus: 'About Parvella Expenses' }],
    [null, 'ArrowUp', { open: true, focus: 'Tax…' }],
    [null, 'ArrowUp', { open: true, focus: 'Export for accountant…' }],
    [null, 'ArrowUp', { open: true, focus: 'Report…' }],
    [null, 'ArrowUp', { open: true, focus: 'Backups…' }],
    [null, 'Enter', { open: false, focus: 'moreBtn', ran: ['backups'] }],
    [btn, 'ArrowUp', { open: true, focus: 'About Parvella Expenses', ran: ['backups'] }],
    [null, 'ArrowUp', { open: true, focus: 'Tax…', ran: ['backups'] }],
    [null, 'ArrowUp', { open: true, focus: 'Export for accountant…', ran: ['backups'] }],
    [null, 'Enter', { open: false, focus: 'moreBtn', ran: ['backups', 'accountant'] }],
    [btn, 'Enter', { open: true, focus: 'Import CSV…', ran: ['backups', 'accountant'] }],
    [null, ' ', { open: false, focus: 'moreBtn', ran: ['backups', 'accountant', 'import'] }],
    [btn, ' ', { open: true, focus: 'Import CSV…', ran: ['backups', 'accountant', 'import'] }],
    [null, 'Tab', { open: false, focus: 'Import CSV…', ran: ['backups', 'accountant', 'import'] }],
  ];
  for (const [target, k, want] of steps) {
    key(p, target || p.document.activeElement, k);
    const got = state();
    assert.equal(got.open, want.open, `open after ${k}`);
    assert.equal(got.expanded, String(want.open), `aria-expanded after ${k}`);
    assert.equal(got.focus, want.focus, `focus after ${k}`);
    assert.deepEqual(got.ran, want.ran || [], `ran after ${k}`);
  }
});

test('mouse: the button toggles, an item runs, a click elsewhere closes', async () => {
  const { p, state } = await menuPage();
  p.$('#moreBtn').click();
  assert.equal(state().open, true);
  p.$('#moreList [data-action=import]').click();
  assert.deepEqual(state(), { open: false, expanded: 'false', focus: 'moreBtn', ran: ['import'] });

  p.$('#moreBtn').click();
  p.$('#moreBtn').click();
  assert.equal(state().open, false, 'a second click closes');

  p.$('#moreBtn').click();
  p.$('#mainArea').dispatchEvent(new p.window.MouseEvent('mousedown', { bubbles: true }));
  assert.equal(state().open, false, 'a press outside closes');
  assert.deepEqual(state().ran, ['import']);
  assert.deepEqual(p.errors, []);
});
