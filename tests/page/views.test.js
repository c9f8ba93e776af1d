'use strict';
// The registry of views (which one is shown, and what a reload or a new currency redraws) and
// the html`` template the views write their markup with.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const PROBE = `window.__drawn = [];
  views.register('probe', { show(arg) {
    __drawn.push(arg === undefined ? 'show' : arg);
    el('mainArea').innerHTML = html\`<p id="probe">\${expenses.length} in \${money(1)}</p>\`;
  } });
  views.register('probe2', { show() { __drawn.push('show2'); }, refresh() { __drawn.push('refresh2'); } });`;

test('a view registered later stays shown across a reload and a currency change', async () => {
  const p = await loadPage({ expenses: [item(1, { amount: 1 })], handlers: { save_business: () => null } });
  assert.equal(p.eval('views.current'), 'summary', 'the first view');
  p.eval(PROBE);
  p.eval("views.show('probe', 'first')");
  assert.equal(p.eval('views.current'), 'probe');
  assert.equal(p.text('#probe'), '1 in $1.00');

  p.handlers.list_expenses = () => [item(2, { amount: 2 }), item(1, { amount: 1 })];
  await p.window.loadList();
  assert.equal(p.eval('views.current'), 'probe');
  assert.equal(p.text('#probe'), '2 in $1.00', 'drawn again over the new list');
  assert.equal(p.$$('#itemList .item').length, 0, 'the sidebar list is redrawn too (nothing dated this month)');
  assert.deepEqual(Array.from(p.eval('catFilter.options'), (o) => o.value), ['']);

  p.$('#bizCurrency').value = 'EUR';
  await p.window.saveBiz();
  assert.equal(p.text('#probe'), '2 in €1.00');
  assert.deepEqual(Array.from(p.eval('__drawn')), ['first', 'show', 'show']);

  // A view with its own refresh is not drawn again by show.
  p.eval("views.show('probe2')");
  await p.window.loadList();
  await p.window.saveBiz();
  assert.equal(p.eval('views.current'), 'probe2');
  assert.deepEqual(Array.from(p.eval('__drawn')).slice(3), ['show2', 'refresh2', 'refresh2']);
  assert.equal(p.text('#probe'), '2 in €1.00', 'nothing else drew over it');
});

test('the current view through the summary and the form', async () => {
  const p = await loadPage({
    now: '2025-06-15T12:00:00Z',
    expenses: [item(7, { expense_date: '2025-06-03', amount: 5 })],
    handlers: { get_expense: () => ({ id: 7, expense_date: '2025-06-03', amount: 5 }), save_expense: () => 7,
      save_business: () => null },
  });
  const where = () => [p.eval('views.current'), p.text('#mainArea h2'), p.eval('currentId')];
  const steps = [
    ['new expense', () => p.window.newExpense(), ['form', 'New expense', null]],
    ['a currency change drops a new expense for the summary', () => p.window.saveBiz(), ['summary', 'Expense summary', null]],
    ['a stored expense', () => p.window.loadItem(7), ['form', 'Edit expense', 7]],
    ['a currency change keeps it', () => p.window.saveBiz(), ['form', 'Edit expense', 7]],
    ['a reload gives way to the summary', () => p.window.loadList(), ['summary', 'Expense summary', null]],
    ['saving', async () => { await p.window.loadItem(7); await p.window.saveExpense(); }, ['summary', 'Expense summary', null]],
    ['the Summary button', async () => { await p.window.loadItem(7); p.$('.form-actions .btn-secondary').click(); },
      ['summary', 'Expense summary', null]],
  ];
  for (const [what, act, want] of steps) {
    await act();
    await p.settle();
    assert.deepEqual(where(), want, what);
  }
});

test('registry errors name the view, and a failed show keeps the current view', async () => {
  const p = await loadPage();
  const cases = [
    ["views.show('nope')", 'No view named "nope"'],
    ["views.register('summary', { show() {} })", 'A view named "summary" is already registered'],
    ["views.register('x', {})", 'The view "x" has no show function'],
    ["views.register('y')", 'The view "y" has no show function'],
    ["views.register('z', { show: '<p>' })", 'The view "z" has no show function'],
  ];
  for (const [code, message] of cases) {
    assert.throws(() => p.eval(code), (e) => e.message === message, code);
  }
  assert.equal(p.eval('views.current'), 'summary');
  assert.throws(() => p.eval("views.show('x')"), (e) => e.message === 'No view named "x"', 'a refused view is not registered');
});

test('html escapes every value in text and in attributes, and the parser finds only the markup', async () => {
  const p = await loadPage();
  // [value, as written, as the parser reads it back]
  const cases = [
    ['<script>alert(1)</script>', '&lt;script&gt;alert(1)&lt;/script&gt;', '<script>alert(1)</script>'],
    ['"><img src=x onerror=alert(1)>', '&quot;&gt;&lt;img src=x onerror=alert(1)&gt;', '"><img src=x onerror=alert(1)>'],
    ['</p><b>x</b><p>', '&lt;/p&gt;&lt;b&gt;x&lt;/b&gt;&lt;p&gt;', '</p><b>x</b><p>'],
    ['Tom & "Jerry" \'s', 'Tom &amp; &quot;Jerry&quot; \'s', 'Tom & "Jerry" \'s'],
    ['&lt;b&gt; &amp;', '&amp;lt;b&amp;gt; &amp;amp;', '&lt;b&gt; &amp;'],
    ['<!-- x', '&lt;!-- x', '<!-- x'],
    ['${"x"}', '${&quot;x&quot;}', '${"x"}'],
    ['\u202Eevil\u202C\nline', '\u202Eevil\u202C\nline', '\u202Eevil\u202C\nline'],
    [0, '0', '0'],
    [-1.5, '-1.5', '-1.5'],
    [null, '', ''],
    [undefined, '', ''],
    [{ toString: () => '<b>x</b>' }, '&lt;b&gt;x&lt;/b&gt;', '<b>x</b>'],
    // Only the page's own Markup is let through, not anything shaped like it.
    [{ text: '<b>x</b>', toString() { return this.text; } }, '&lt;b&gt;x&lt;/b&gt;', '<b>x</b>'],
    [['<i>', '"'], '&lt;i&gt;&quot;', '<i>"'],
  ];
  for (const [value, written, read] of cases) {
    p.window.__v = value;
    const markup = p.eval('String(html`<p title="${__v}">${__v}</p>`)');
    assert.equal(markup, `<p title="${written}">${written}</p>`, JSON.stringify(String(value)));
    const box = p.document.createElement('div');
    box.innerHTML = markup;
    assert.equal(box.querySelectorAll('*').length, 1, `${written}: one element`);
    assert.deepEqual([box.firstChild.title, box.firstChild.textContent], [read, read], written);
  }
});

test('html lets through its own results, raw() and arrays of them; line breaks are for reading only', async () => {
  const p = await loadPage();
  const cases = [
    ['html`<ul>${[html`<li>${"<a>"}</li>`, html`<li>b</li>`]}</ul>`', '<ul><li>&lt;a&gt;</li><li>b</li></ul>'],
    ['html`<option${raw(" selected")}>${"<x>"}</option>`', '<option selected>&lt;x&gt;</option>'],
    ['html`<p>${[raw("<br>"), "<br>", 1, null]}</p>`', '<p><br>&lt;br&gt;1</p>'],
    ['html`\n    <div>\n      <b>${1}</b>\n\t</div>`', '<div><b>1</b></div>'],
    ['html`<p>a b</p> ${2}`', '<p>a b</p> 2'],
    ['html`<textarea>${"one\\n  two"}</textarea>`', '<textarea>one\n  two</textarea>'],
    ['html``', ''],
    ['"x" + html`<b>${"&"}</b>`', 'x<b>&amp;</b>'],
  ];
  for (const [code, want] of cases) assert.equal(p.eval(`String(${code})`), want, code);
  // A result is markup wherever a string is wanted.
  p.eval('el("mainArea").innerHTML = html`<p id="m">${"<b>"}</p>`');
  assert.equal(p.text('#m'), '<b>');
});
