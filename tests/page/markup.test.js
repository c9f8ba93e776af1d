'use strict';
// The html`` template the views write their markup with: every value escaped unless it is
// markup of the page's own making.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./load-page');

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
