'use strict';
// The loopback test host answers only its own origin: the page by the asset table's rules under
// the name expenses.localhost:PORT, and web messages only over a WebSocket opened by a page of
// that origin.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const { HOST_BIN } = require('./engine');
const { pageHtml } = require('../page/load-page');

async function startHost(t) {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'parvella-host-'));
  const child = spawn(HOST_BIN, [], { env: { ...process.env, XDG_DATA_HOME: dataHome }, stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  t.after(async () => {
    if (child.exitCode === null) child.kill('SIGTERM');
    await exited;
    fs.rmSync(dataHome, { recursive: true, force: true });
  });
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    exited.then(({ code }) => reject(new Error(`the host ended (${code}) before it was ready`)));
  });
  const { url } = JSON.parse(line);
  const port = Number(new URL(url).port);
  return { url, port, child, exited };
}

// One request to 127.0.0.1 with the given headers; resolves with the status, the headers and the body.
function request(port, { method = 'GET', path: p = '/', headers = {} }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers, timeout: 10000 }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], csp: res.headers['content-security-policy'], body }));
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode });
    });
    req.on('timeout', () => req.destroy(new Error('no answer')));
    req.on('error', reject);
    req.end();
  });
}

function upgrade(origin) {
  return {
    path: '/.webview',
    headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
      'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'), ...(origin && { Origin: origin }) },
  };
}

test('the test host answers its own origin only', async (t) => {
  const host = await startHost(t);
  assert.match(host.url, /^http:\/\/expenses\.localhost:\d+\/index\.html$/);
  const own = `expenses.localhost:${host.port}`;
  const index = pageHtml(); // the page as the build embeds it

  const cases = [
    ['the page', { headers: { Host: own } }, 200, 'text/html', index],
    ['a missing path is the page', { path: '/no/such', headers: { Host: own } }, 200, 'text/html', index],
    ['a script', { path: '/db.js', headers: { Host: own } }, 200, 'text/javascript', null],
    ['another name for the address', { headers: { Host: `127.0.0.1:${host.port}` } }, 421, undefined, null],
    ['a look-alike name', { headers: { Host: `expenses.localhost.example:${host.port}` } }, 421, undefined, null],
    ['a post', { method: 'POST', headers: { Host: own } }, 405, undefined, null],
  ];
  for (const [what, req, status, type, body] of cases) {
    const res = await request(host.port, req);
    assert.equal(res.status, status, what);
    if (type) assert.equal(res.type, type, what);
    if (body !== null) assert.equal(res.body, body, what);
    assert.equal(res.csp, undefined, `${what}: no content security policy`);
  }

  const sockets = [
    ['a page of the origin', `http://${own}`, 101],
    ['another origin', 'http://example.com', 403],
    ['the origin on another port', `http://expenses.localhost:${host.port + 1}`, 403],
    ['no origin at all', null, 403],
  ];
  for (const [what, origin, status] of sockets) {
    const res = await request(host.port, { ...upgrade(origin), headers: { Host: own, ...upgrade(origin).headers } });
    assert.equal(res.status, status, what);
  }

  // It ends on SIGTERM as the window ends on its close: with status 0.
  host.child.kill('SIGTERM');
  assert.deepEqual(await host.exited, { code: 0, signal: null });
});
