'use strict';
// Receipts served to the real window stay inert: each kind of file comes from /receipt/<id> with
// nosniff and a sandboxing content security policy of its own, a picture as itself and anything
// else (a PDF, an e-invoice's XML, an SVG that could hold script) as a download.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const KINDS = [
  { name: 'a.png', data: 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', type: 'image/png', disposition: null },
  { name: 'b.pdf', data: 'JVBERi0xLjQKJSVFT0YK', type: 'application/pdf', disposition: 'attachment' },
  { name: 'c.xml', data: 'PEludm9pY2UvPg==', type: 'application/octet-stream', disposition: 'attachment' },
  { name: 'd.svg', data: 'PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIG9ubG9hZD0iYWxlcnQoMSkiLz4=', type: 'application/octet-stream', disposition: 'attachment' },
];

describe('receipts in the window', () => {
  let app;
  before(async () => { app = await h.startApp(); });
  after(() => app && app.quit());

  it('come with their own policy, and only pictures show', async () => {
    const id = await app.invoke('save_expense', { expense: { amount: 1 } });
    assert.equal(id.ok, true, id.error);
    for (const kind of KINDS) {
      const added = await app.invoke('add_receipt', { expense_id: id.value, name: kind.name, data_base64: kind.data });
      assert.equal(added.ok, true, added.error);
      const seen = await app.script('return fetch(arguments[0]).then((r) => ({ status: r.status, type: r.headers.get("content-type"),' +
        ' nosniff: r.headers.get("x-content-type-options"), csp: r.headers.get("content-security-policy"),' +
        ' disposition: r.headers.get("content-disposition") }));', `/receipt/${added.value.id}`);
      assert.deepEqual(seen, { status: 200, type: kind.type, nosniff: 'nosniff', csp: "sandbox; default-src 'none'",
        disposition: kind.disposition }, kind.name);
    }
    // The picture shows as a picture in the page.
    const width = await app.script('const img = new Image(); img.src = arguments[0];' +
      ' return img.decode().then(() => img.naturalWidth, () => 0);', '/receipt/1');
    assert.equal(width, 1);
  });
});
