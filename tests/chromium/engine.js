'use strict';
/*
 * The page in Chromium, the engine of WebView2, with the bridge script the Windows shell
 * injects. The program runs as expenses-chromium-host: its own startup, setup and commands
 * behind a loopback server that serves the page on http://expenses.localhost:PORT/ and carries
 * WebView2's web messages over a WebSocket. Headless Chromium, driven by chromedriver, gets
 * two scripts at the start of every document, as WebView2's AddScriptToExecuteOnDocumentCreated
 * runs them: the stand-in for `window.chrome.webview` and then the bridge.
 *
 * Used through tests/e2e/harness.js: `useEngine(require('../chromium/engine'))` before the
 * scenarios are required makes their startApp this one. Needs Debian's chromium and
 * chromium-driver. The export's save dialog is no part of this host (it counts as cancelled).
 *
 *   HOST_BIN   $EXPENSES_CHROMIUM_HOST, else build/dev/app/expenses-chromium-host
 *   startApp({ dataHome, env, binary }) -> App as the harness describes it, without
 *              closeWindow and saveDialog; screenshot(file) is of the page
 *   spawnUntil(what, bin, args, options, timeoutMs, match), stop(proc): a process started
 *              until its first line that match accepts, and its end (SIGTERM, then SIGKILL)
 *   printReport(app, { width, height }) -> the PDF (a Buffer) of the Report view's "Save as PDF…",
 *              printed by Chromium on paper of that size in cm while the page is in its printing state
 */
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { WebDriver, Capabilities } = require('selenium-webdriver');
const { Executor, HttpClient } = require('selenium-webdriver/http');

const ROOT = path.resolve(__dirname, '..', '..');
const HOST_BIN = path.resolve(process.env.EXPENSES_CHROMIUM_HOST
  || path.join(ROOT, 'build', 'dev', 'app', 'expenses-chromium-host'));
const CHROMIUM = process.env.CHROMIUM_BIN || '/usr/bin/chromium';
const CHROMEDRIVER = process.env.CHROMEDRIVER_BIN || '/usr/bin/chromedriver';
const STAND_IN = fs.readFileSync(path.join(__dirname, 'webview-stand-in.js'), 'utf8');

// Everything Chromium would do on its own besides showing the page is off: it runs as root
// here, in a fresh profile, and reaches nothing but the loopback host.
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-proxy-server',
  '--disable-dev-shm-usage', '--lang=en-US', '--window-size=1100,720'];

const started = new Set();
const tempRoots = [];
process.on('exit', () => {
  for (const pid of started) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  for (const dir of tempRoots) fs.rmSync(dir, { recursive: true, force: true });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts a process; `line` resolves with the first line of its standard output that `match`
// accepts (as what match returns), or rejects with its standard error when it ends first or
// takes too long.
function spawnUntil(what, bin, args, options, timeoutMs, match) {
  const child = spawn(bin, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
  started.add(child.pid);
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    started.delete(child.pid);
    resolve({ code, signal });
  }));
  const line = new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${what} said nothing in ${timeoutMs} ms: ${stderr}`)), timeoutMs);
    lines.on('line', (l) => {
      const value = match(l);
      if (value === null || value === undefined) return;
      clearTimeout(timer);
      lines.removeAllListeners('line');
      lines.on('line', () => {});
      resolve(value);
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended (${code ?? signal}) before it was ready: ${stderr}`));
    });
  });
  child.stdout.on('error', () => {});
  return { child, line, exited, stderr: () => stderr };
}

// Ends a process: SIGTERM, then SIGKILL when it does not go within the bound.
async function stop(proc) {
  if (!proc || proc.child.exitCode !== null || proc.child.signalCode !== null) return proc && proc.exited;
  proc.child.kill('SIGTERM');
  const gone = await Promise.race([proc.exited.then(() => true), sleep(10000).then(() => false)]);
  if (!gone) proc.child.kill('SIGKILL');
  return proc.exited;
}

async function cdp(driverUrl, sessionId, cmd, params) {
  const res = await fetch(`${driverUrl}/session/${sessionId}/goog/cdp/execute`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ cmd, params }),
  });
  const body = await res.json();
  if (!res.ok) throw new Error(`${cmd}: ${JSON.stringify(body)}`);
  return body.value;
}

async function startApp({ dataHome, env = {}, binary = HOST_BIN } = {}) {
  if (!dataHome) throw new Error('startApp needs a dataHome');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'parvella-chromium-'));
  tempRoots.push(profile);
  const procEnv = { ...process.env, XDG_DATA_HOME: dataHome, LANG: 'en_US.UTF-8', ...env };

  let host = null;
  let driverProc = null;
  const app = {
    driver: null,
    dataHome,
    pid: null,
    engine: 'chromium',
    invoke: (name, args) => require('../e2e/harness').invoke(app.driver, name, args),
    script: (js, ...args) => app.driver.executeScript(js, ...args),
    waitForPage: async () => {
      const end = Date.now() + 15000;
      // Loaded, the start has drawn the first view (the page is shown) and the whole list is in.
      while (!(await app.driver.executeScript(
        "return document.readyState === 'complete' && !document.documentElement.classList.contains('starting') &&" +
        " !document.querySelector('#itemList[aria-busy]')"))) {
        if (Date.now() > end) throw new Error('timed out waiting for the page to load');
        await sleep(50);
      }
    },
    screenshot: async (file) => fs.writeFileSync(file, Buffer.from(await app.driver.takeScreenshot(), 'base64')),
    // The host's end, once quit() has stopped it: SIGTERM ends it with status 0.
    waitExit: async () => {
      const { code } = await host.exited;
      return { code, stderr: host.stderr() };
    },
    quit: async () => {
      if (app.driver) {
        const d = app.driver;
        app.driver = null;
        await Promise.race([d.quit().catch(() => {}), sleep(10000)]);
      }
      await stop(driverProc);
      await stop(host);
    },
  };

  try {
    host = spawnUntil('the test host', binary, [], { env: procEnv }, 20000, (l) => JSON.parse(l));
    const ready = await host.line;
    app.pid = host.child.pid;

    // Port 0: chromedriver takes a free one and names it.
    driverProc = spawnUntil('chromedriver', CHROMEDRIVER, ['--port=0'], { env: procEnv }, 20000,
      (l) => (/started successfully on port (\d+)/.exec(l) || [])[1]);
    const driverUrl = `http://127.0.0.1:${await driverProc.line}`;

    app.driver = await WebDriver.createSession(new Executor(new HttpClient(driverUrl)), new Capabilities({
      browserName: 'chrome',
      'goog:chromeOptions': { binary: CHROMIUM, args: [...CHROMIUM_ARGS, `--user-data-dir=${profile}`] },
    }));
    const sessionId = (await app.driver.getSession()).getId();
    for (const source of [STAND_IN, ready.bridge]) {
      await cdp(driverUrl, sessionId, 'Page.addScriptToEvaluateOnNewDocument', { source });
    }
    await app.driver.manage().setTimeouts({ script: 20000 });
    await app.driver.get(ready.url);
    await app.waitForPage();
  } catch (e) {
    await app.quit();
    throw e;
  }
  return app;
}

// This host has no window to print from: the save call waits while the engine prints the page.
async function printReport(app, paper) {
  const { until } = require('../e2e/harness');
  await app.script(`window.__printed = null;
    DB.saveReportPdf = () => new Promise((resolve) => { window.__printed = resolve; });
    document.getElementById('repSave').click();`);
  await until('the page in its printing state', () => app.script(
    'return !!window.__printed && document.body.classList.contains("printing-report")'));
  const pdf = Buffer.from(await app.driver.printPage({ ...paper, background: true }), 'base64');
  await app.script('window.__printed(null)');
  await until('the print sheet removed', () => app.script('return document.getElementById("reportPrint") === null'));
  return pdf;
}

module.exports = { name: 'chromium', HOST_BIN, startApp, spawnUntil, stop, printReport };
