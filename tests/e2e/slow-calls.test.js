'use strict';
// A receipt's scan runs off the window's UI thread: while a big picture is read, the window's other
// calls are answered, cancel_scan stops the scan with its error text, and closing the window
// while a scan runs ends the program as any close does.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

// A 48-megapixel picture of a receipt (ImageMagick), as the page would send it.
function bigPicture() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvella-scan-'));
  const file = path.join(dir, 'big.png');
  try {
    execFileSync('convert', ['-size', '6000x8000', 'xc:white', '-font', 'DejaVu-Sans-Mono', '-pointsize', '160',
      '-fill', 'black', '-annotate', '+300+600', 'CORNER DELI\n\n04/02/2024\nSANDWICH 7.50\nTOTAL $9.00',
      '-colorspace', 'Gray', file]);
    return { name: 'big.png', data_base64: fs.readFileSync(file).toString('base64') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Starts a scan and the calls named after it at once, and resolves with the order their answers
// settled in, each with its value or error.
function race(app, picture, after) {
  return app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const [picture, after] = arguments;
    const seen = [];
    const note = (name) => [(v) => seen.push([name, 'ok', Array.isArray(v) ? 'list' : v]), (e) => seen.push([name, 'error', e])];
    const calls = [window.__PARVELLA__.invoke('scan_receipt', picture).then(...note('scan_receipt'))];
    for (const name of after) calls.push(window.__PARVELLA__.invoke(name).then(...note(name)));
    Promise.all(calls).then(() => done(seen));`, picture, after);
}

describe('a scan beside the window', () => {
  let app;
  let picture;
  before(async () => {
    picture = bigPicture();
    app = await h.startApp();
  });
  after(() => app && app.quit());

  it('answers the list while a big picture is read, then the scan', async () => {
    const seen = await race(app, picture, ['list_expenses']);
    assert.deepEqual(seen.map(([name, kind]) => `${name} ${kind}`), ['list_expenses ok', 'scan_receipt ok']);
    const scan = seen[1][2];
    assert.equal(scan.source, 'ocr');
    assert.equal(scan.fields.amount, 9, scan.text);
  });

  it('stops the scan on cancel_scan, which answers null', async () => {
    const seen = await race(app, picture, ['cancel_scan']);
    assert.deepEqual(seen, [['cancel_scan', 'ok', null], ['scan_receipt', 'error', 'The scan was cancelled']]);
    // The next scan is read again in full.
    const again = await app.invoke('scan_receipt', picture);
    assert.equal(again.ok, true, again.error);
    assert.equal(again.value.fields.amount, 9);
  });

  it('ends as after any close when the window closes during a scan', async () => {
    // Begun before the business is answered: the host takes the calls in order.
    await app.script('window.__PARVELLA__.invoke("scan_receipt", arguments[0]).catch(() => {});', picture);
    assert.equal((await app.invoke('get_business')).ok, true);
    await app.closeWindow();
    const { code, stderr } = await app.waitExit();
    assert.equal(code, 0, stderr);
    assert.equal(stderr, '');
  });
});
