'use strict';
// Shared helpers: money, sym, esc, the toast and the narrow-window sidebar.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./load-page');

// The expected texts are those of an English locale with comma grouping.
const english = new Intl.NumberFormat().resolvedOptions().locale.startsWith('en');

test('money: symbol in front, locale grouping, always two decimals', { skip: !english && 'needs an English locale' }, async () => {
  const p = await loadPage();
  const cases = [
    ['GBP', 1234.5, '£1,234.50'],
    ['KES', 12, 'KSh12.00'],
    ['JPY', 1000, '¥1,000.00'],
    ['USD', 1234567.891, '$1,234,567.89'],
    ['USD', 0.005, '$0.01'],
    ['USD', '12.5', '$12.50'],
    ['USD', '', '$0.00'],
    ['USD', null, '$0.00'],
    ['USD', undefined, '$0.00'],
    ['USD', -3, '$-3.00'],
    ['', 7, '$7.00'],
    ['XYZ', 7, 'XYZ7.00'],
    ['usd', 7, 'usd7.00'],
    ['constructor', 7, 'constructor7.00'],
    ['toString', 7, 'toString7.00'],
  ];
  for (const [currency, amount, want] of cases) {
    p.eval(`bizData = { name: '', email: '', currency: ${JSON.stringify(currency)} }`);
    assert.equal(p.window.money(amount), want, `${currency} ${amount}`);
  }
});

test('sym covers the fifteen codes in the order of the currency choices', async () => {
  const p = await loadPage();
  const options = p.$$('#bizCurrency option');
  assert.equal(options.length, 15);
  for (const o of options) {
    assert.equal(o.textContent, `${o.value} ${p.window.sym(o.value)}`);
  }
  assert.deepEqual(options.map((o) => o.value), Object.keys(p.eval('SYM')));
  assert.equal(p.window.sym(''), '$');
});

test('esc makes any value safe in markup and in double-quoted attributes', async () => {
  const p = await loadPage();
  const cases = [
    [null, ''],
    [undefined, ''],
    [0, '0'],
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['Tom & "Jerry" \'s', 'Tom &amp; &quot;Jerry&quot; \'s'],
    ['&lt;', '&amp;lt;'],
  ];
  for (const [input, want] of cases) assert.equal(p.window.esc(input), want);
});

test('toast shows the text as text, and each timer hides whatever is shown when it runs', async () => {
  const p = await loadPage({ fakeTimers: true });
  const toast = p.$('#toast');
  p.window.showToast('<b>first</b>');
  assert.equal(toast.textContent, '<b>first</b>');
  assert.equal(toast.children.length, 0);
  assert.ok(toast.classList.contains('show'));
  p.window.showToast('second');
  assert.equal(toast.textContent, 'second');
  assert.deepEqual(p.timers.map((t) => t.ms), [2600, 2600]);
  p.timers[0].fn();
  assert.ok(!toast.classList.contains('show'), 'the first timer hides the second message');
});

test('sidebar: the menu button and backdrop toggle it; closing only acts on narrow windows', async () => {
  for (const [width, closes] of [[768, true], [769, false]]) {
    const p = await loadPage({ width });
    const sidebar = p.$('#sidebar');
    const backdrop = p.$('#sidebarBackdrop');
    p.$('.mobile-menu-btn').click();
    assert.ok(sidebar.classList.contains('open') && backdrop.classList.contains('show'));
    p.window.closeSidebarMobile();
    assert.equal(!sidebar.classList.contains('open'), closes, `width ${width}`);
    assert.equal(!backdrop.classList.contains('show'), closes, `width ${width}`);
    if (!closes) {
      backdrop.click();
      assert.ok(!sidebar.classList.contains('open') && !backdrop.classList.contains('show'));
    }
  }
});
