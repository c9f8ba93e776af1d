'use strict';
// Start-up time through WebKitWebDriver, our program beside WebKitGTK's own MiniBrowser, in one
// run and interleaved so both see the same machine: from the driver's new-session request
// until the page's scripts have run (the document became interactive: the page's scripts sit
// at the end of its body, so that is right after they ran). MiniBrowser loads a static copy
// of the page folder from disk, navigated to by the driver, since in automation mode it opens
// no address of its own.
//
//   node bench/startup.js [ROUNDS]        (needs an X display; EXPENSES_BIN overrides the program,
//                                          default build/e2e/app/parvella-expenses)
// The program must be built with automation (the dev or e2e preset):
//   cmake --preset e2e && cmake --build --preset e2e --target parvella-expenses
//   EXPENSES_BIN=build/e2e/app/parvella-expenses node bench/startup.js 15
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { WebDriver, Capabilities } = require('selenium-webdriver');
const { Executor, HttpClient } = require('selenium-webdriver/http');
const { median } = require('./data');

const ROOT = path.resolve(__dirname, '..');
const APP_BIN = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'e2e', 'app', 'parvella-expenses'));
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'; // shipped by libwebkit2gtk-4.1-0
const ROUNDS = Number(process.argv[2] || 10);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function ready(port) {
  return new Promise((resolve) => {
    http.get({ host: '127.0.0.1', port, path: '/status' }, (res) => { res.resume(); resolve(res.statusCode === 200); })
      .on('error', () => resolve(false));
  });
}

// One start: returns milliseconds from the new-session request until the page was interactive.
async function startOnce({ binary, args, navigateTo, env }) {
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, ...env }, stdio: 'ignore' });
  const driverExit = new Promise((r) => driverProc.on('exit', r));
  let driver;
  try {
    for (let i = 0; !(await ready(port)); i++) {
      if (i > 200) throw new Error('WebKitWebDriver did not start');
      await sleep(25);
    }
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    const requested = performance.timeOrigin + performance.now();
    driver = await WebDriver.createSession(executor, new Capabilities({ 'webkitgtk:browserOptions': { binary, args } }));
    await driver.getSession();
    if (navigateTo) await driver.get(navigateTo);
    for (const started = Date.now(); Date.now() - started < 60000;) {
      const at = await driver.executeScript(`const n = performance.getEntriesByType('navigation')[0];
        return n && n.domInteractive > 0 ? performance.timeOrigin + n.domInteractive : null;`);
      if (at !== null) return at - requested;
      await sleep(5);
    }
    throw new Error('the page did not become interactive within a minute');
  } finally {
    if (driver) await withTimeout(driver.quit(), 10000).catch(() => {});
    driverProc.kill('SIGTERM');
    await withTimeout(driverExit, 5000).catch(() => driverProc.kill('SIGKILL'));
  }
}

function withTimeout(promise, ms) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`no answer in ${ms} ms`)), ms); }),
  ]).finally(() => clearTimeout(timer));
}


async function main() {
  if (!process.env.DISPLAY) throw new Error('needs an X display (DISPLAY), e.g. Xvfb :99 & DISPLAY=:99');
  for (const f of [APP_BIN, MINIBROWSER]) if (!fs.existsSync(f)) throw new Error(`missing ${f}`);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'parvella-bench-'));
  try {
    const page = path.join(tmp, 'page');
    fs.cpSync(path.join(ROOT, 'src'), page, { recursive: true });
    const pageUrl = `file://${path.join(page, 'index.html')}`;
    const ours = [];
    const mini = [];
    const runOurs = async (i) => ours.push(await startOnce({
      binary: APP_BIN, args: [], env: { XDG_DATA_HOME: path.join(tmp, `data-${i}`) } }));
    const runMini = async () => mini.push(await startOnce({
      binary: MINIBROWSER, args: ['--automation'], navigateTo: pageUrl, env: { XDG_DATA_HOME: path.join(tmp, 'mini') } }));
    // One unmeasured start of each warms the caches, then alternate which goes first.
    await startOnce({ binary: APP_BIN, args: [], env: { XDG_DATA_HOME: path.join(tmp, 'warm') } });
    await startOnce({ binary: MINIBROWSER, args: ['--automation'], navigateTo: pageUrl, env: {} });
    for (let i = 0; i < ROUNDS; i++) {
      if (i % 2 === 0) { await runOurs(i); await runMini(); } else { await runMini(); await runOurs(i); }
    }
    const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
    console.log(`rounds: ${ROUNDS}`);
    console.log(`parvella-expenses ms: ${fmt(ours)}`);
    console.log(`MiniBrowser ms:       ${fmt(mini)}`);
    const mo = median(ours);
    const mm = median(mini);
    console.log(`median parvella-expenses ${mo.toFixed(0)} ms, MiniBrowser ${mm.toFixed(0)} ms`);
    console.log(`ratio parvella-expenses / MiniBrowser: ${(mo / mm).toFixed(2)}x (target <= 1.10x)`);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
