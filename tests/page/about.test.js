'use strict';
// More ▾ → About: the host's name and version in a modal dialog that holds the keyboard like the
// business dialog, and its button that hands the third-party notices to the system's viewer.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./load-page');

const ABOUT = { name: 'Parvella Expenses', version: '0.1.0' };

function key(p, k, mods = {}) {
  const event = new p.window.KeyboardEvent('keydown', Object.assign({ key: k, bubbles: true, cancelable: true }, mods));
  p.document.activeElement.dispatchEvent(event);
  return event.defaultPrevented;
}

function focused(p) {
  const a = p.document.activeElement;
  return a === p.document.body ? '' : a.id || a.textContent.trim();
}

async function aboutPage(handlers = {}) {
  const p = await loadPage({ handlers: Object.assign({ about: () => ABOUT, open_notices: () => null }, handlers) });
  const opened = () => Boolean(p.$('#aboutModal.open'));
  // Chosen from the menu with the keyboard, as the focus then starts on the More button.
  async function choose() {
    p.$('#moreBtn').focus();
    key(p, 'End');
    p.$('#moreBtn').click();
    p.$('#moreList [data-action=about]').focus();
    key(p, 'Enter');
    await p.settle();
  }
  return { p, opened, choose };
}

test('the dialog names the product and its version, takes the focus, and Escape gives it back', async () => {
  const { p, opened, choose } = await aboutPage();
  await choose();
  assert.ok(opened());
  const dialog = p.$('#aboutModal [role=dialog]');
  assert.equal(dialog.getAttribute('aria-modal'), 'true');
  assert.equal(p.$('#' + dialog.getAttribute('aria-labelledby')).textContent, 'Parvella Expenses');
  assert.equal(p.$('#' + dialog.getAttribute('aria-describedby')).textContent, 'Version 0.1.0');
  assert.equal(focused(p), 'Close');
  // Tab and Shift+Tab (WebKitGTK's "Unidentified") go round the two buttons.
  for (const [k, shiftKey, want] of [['Tab', false, 'Third-party notices'], ['Tab', false, 'Close'],
    ['Unidentified', true, 'Third-party notices']]) {
    assert.equal(key(p, k, { shiftKey, code: 'Tab' }), true);
    assert.equal(focused(p), want);
  }
  assert.equal(key(p, 'Escape'), true);
  assert.ok(!opened());
  assert.equal(focused(p), 'moreBtn');
  // Released: Tab is the page's own again.
  assert.equal(key(p, 'Tab'), false);
  assert.deepEqual(p.commandsSent().filter((c) => c === 'about' || c === 'open_notices'), ['about']);
  assert.deepEqual(p.errors, []);
});

test('Third-party notices asks the host to open them and keeps the dialog; Close closes it', async () => {
  const { p, opened, choose } = await aboutPage();
  await choose();
  p.calls.length = 0;
  p.$('[data-about=notices]').click();
  await p.settle();
  assert.deepEqual(JSON.parse(JSON.stringify(p.calls)), [['open_notices']]);
  assert.ok(opened());
  p.$('[data-about=close]').click();
  assert.ok(!opened());
  assert.equal(focused(p), 'moreBtn');

  // Opened again: one dialog, drawn afresh from the host's answer.
  p.handlers.about = () => ({ name: 'Parvella <Expenses>', version: '0.2.0' });
  await choose();
  assert.equal(p.$$('#aboutModal').length, 1);
  assert.equal(p.text('#aboutTitle'), 'Parvella <Expenses>');
  assert.equal(p.text('#aboutVersion'), 'Version 0.2.0');
});

test('failures: About that cannot be read opens nothing; notices that cannot open say so', async () => {
  const cases = [
    [{ about: () => { throw 'the host is gone'; } }, 'Could not open About', false],
    [{ open_notices: () => { throw 'No application is registered (os error 2)'; } },
      'Could not open the third-party notices', true],
  ];
  for (const [handlers, toast, open] of cases) {
    const { p, opened, choose } = await aboutPage(handlers);
    await choose();
    if (open) {
      p.$('[data-about=notices]').click();
      await p.settle();
    }
    assert.equal(p.toast(), toast);
    assert.equal(opened(), open);
    // The focus stays in the dialog, or, with none, on the button the menu gave it back to.
    assert.equal(focused(p), open ? 'Close' : 'moreBtn');
  }
});
