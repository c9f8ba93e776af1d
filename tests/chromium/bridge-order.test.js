'use strict';
// The bridge script's answers settle in the order of the calls even when the engine hands
// several replies over in one go (WebKit can), where the list's longer path would otherwise be
// overtaken; a slow call (the host's worker runs it) holds none of the calls after it back. The script is the Windows shell's, as the test host prints it; it runs here in a
// node context with a stand-in for `window.chrome.webview` whose replies the test delivers.
const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { HOST_BIN, spawnUntil, stop } = require('./engine');

async function bridgeScript() {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'parvella-order-'));
  const host = spawnUntil('the test host', HOST_BIN, [], { env: { ...process.env, XDG_DATA_HOME: dataHome } }, 20000,
    (l) => JSON.parse(l));
  try {
    return (await host.line).bridge;
  } finally {
    await stop(host);
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
}

// A document with the bridge in it; `sent` holds each posted call as { id, name, args }, and
// `reply(list)` delivers answers ([id, ':' or '!', body]) one after another in one task.
function documentWith(script) {
  const sent = [];
  let onMessage = null;
  const window = {
    addEventListener() {},
    chrome: {
      webview: {
        postMessage(text) {
          const [id, head, ...rest] = text.split('\n');
          sent.push({ id, name: JSON.parse(head).name, args: rest.join('\n') });
        },
        addEventListener(type, fn) { if (type === 'message') onMessage = fn; },
      },
    },
  };
  window.top = window;
  window.window = window;
  const context = vm.createContext(window);
  vm.runInContext(script, context);
  return {
    bridge: window.__PARVELLA__,
    sent,
    reply(answers) { for (const [id, kind, body] of answers) onMessage({ data: `${id}${kind}${body}` }); },
  };
}

const row = (id) => ({ id, vendor: `v${id}` });

describe('the bridge script\'s order of answers', () => {
  let script;
  before(async () => { script = await bridgeScript(); });

  it('replies delivered together settle in call order, the list first', async () => {
    const doc = documentWith(script);
    const seen = [];
    const calls = [
      doc.bridge.invoke('list_expenses').then((l) => seen.push(`list ${l.length}`)),
      doc.bridge.invoke('get_business').then((b) => seen.push(`business ${b.currency}`)),
      doc.bridge.invoke('nope').catch((e) => seen.push(e)),
    ];
    assert.deepEqual(doc.sent.map((c) => c.name), ['list_expenses_changes', 'get_business', 'nope']);
    doc.reply([
      [doc.sent[0].id, ':', JSON.stringify({ version: 'a', full: [row(2), row(1)] })],
      [doc.sent[1].id, ':', '{"currency":"USD"}'],
      [doc.sent[2].id, '!', 'Command nope not found'],
    ]);
    await Promise.all(calls);
    assert.deepEqual(seen, ['list 2', 'business USD', 'Command nope not found']);
  });

  it('a patch that does not fit asks again, and the calls after it still wait for the list', async () => {
    const doc = documentWith(script);
    const first = doc.bridge.invoke('list_expenses');
    doc.reply([[doc.sent[0].id, ':', JSON.stringify({ version: 'a', full: [row(2), row(1)] })]]);
    await first;

    const seen = [];
    const calls = [
      doc.bridge.invoke('list_expenses').then((l) => seen.push(`list ${l.map((r) => r.id)}`)),
      doc.bridge.invoke('get_business').then((b) => seen.push(`business ${b.currency}`)),
    ];
    assert.deepEqual(JSON.parse(doc.sent[1].args), { since: 'a' });
    // The count says three rows, the patch gives two: the held list was not the one patched.
    doc.reply([
      [doc.sent[1].id, ':', JSON.stringify({ version: 'b', count: 3, changed: [1], rows: [] })],
      [doc.sent[2].id, ':', '{"currency":"USD"}'],
    ]);
    // The second request goes out once the first answer is read.
    for (let i = 0; i < 100 && doc.sent.length < 4; i++) await Promise.resolve();
    assert.deepEqual(JSON.parse(doc.sent[3].args), { since: null });
    assert.deepEqual(seen, []);
    doc.reply([[doc.sent[3].id, ':', JSON.stringify({ version: 'b', full: [row(3), row(2), row(1)] })]]);
    await Promise.all(calls);
    assert.deepEqual(seen, ['list 3,2,1', 'business USD']);
  });

  it('a slow call settles after the calls before it, and the calls after it do not wait for it', async () => {
    const doc = documentWith(script);
    const seen = [];
    const calls = [
      doc.bridge.invoke('get_business').then((b) => seen.push(`business ${b.currency}`)),
      doc.bridge.invoke('scan_receipt', {}).catch((e) => seen.push(e)),
      doc.bridge.invoke('list_expenses').then((l) => seen.push(`list ${l.length}`)),
    ];
    assert.deepEqual(doc.sent.map((c) => c.name), ['get_business', 'scan_receipt', 'list_expenses_changes']);
    // The scan's answer comes first, before the call made before it has been answered.
    doc.reply([[doc.sent[1].id, '!', 'The scan was cancelled']]);
    doc.reply([[doc.sent[2].id, ':', JSON.stringify({ version: 'a', full: [row(1)] })]]);
    for (let i = 0; i < 100 && seen.length < 1; i++) await Promise.resolve();
    assert.deepEqual(seen, [], 'nothing settles before the first call');
    doc.reply([[doc.sent[0].id, ':', '{"currency":"USD"}']]);
    await Promise.all(calls);
    assert.deepEqual(seen, ['business USD', 'The scan was cancelled', 'list 1']);

    // Unanswered, a scan holds nothing back.
    const later = [];
    const pending = doc.bridge.invoke('scan_receipt', {});
    const list = doc.bridge.invoke('list_expenses').then((l) => later.push(`list ${l.length}`));
    doc.reply([[doc.sent[4].id, ':', JSON.stringify({ version: 'a', count: 1, changed: [], rows: [] })]]);
    await list;
    assert.deepEqual(later, ['list 1']);
    doc.reply([[doc.sent[3].id, ':', 'null']]);
    assert.equal(await pending, null);
  });
});
