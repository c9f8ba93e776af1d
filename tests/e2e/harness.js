'use strict';
/*
 * End-to-end harness for the Parvella Expenses window on WebKitGTK. Needs an X display
 * ($DISPLAY; scripts/test.sh starts Xvfb), WebKitWebDriver, xdotool, a C compiler and libX11.
 *
 * Exports:
 *   APP_BIN                 the program under test: $EXPENSES_BIN, else build/dev/app/parvella-expenses
 *   APP_ID                  'com.parvella.expenses', the data folder's name
 *   startAppOn(fill, options?) -> Promise<{ app, db }>: startApp on an expenses.db that fill(db)
 *                           writes first, in a fresh data home;
 *   makeDataHome()          a fresh empty temporary folder to use as XDG_DATA_HOME (removed when
 *                           the test process exits)
 *   dataFolder(dataHome)    <dataHome>/com.parvella.expenses, where expenses.db lives
 *   useEngine(engine), engineName()
 *                           the engine that startApp starts: WebKitGTK's window unless another
 *                           (tests/chromium/engine.js) was chosen before the scenarios were required
 *   startApp({ dataHome, env, binary }) -> Promise<App>
 *                           starts WebKitWebDriver on a free port with XDG_DATA_HOME=dataHome (and
 *                           `env` added), opens a session that launches the program, and waits
 *                           until the page has loaded. dataHome defaults to a fresh makeDataHome().
 *   App                     { driver, dataHome, pid,
 *                             invoke(name, args?) -> Promise<{ ok: true, value } | { ok: false, error }>
 *                                 one bridge call made from the page, as db.js makes it;
 *                             script(js, ...args) -> driver.executeScript;
 *                             waitForPage() -> resolves once document.readyState is 'complete',
 *                                 the start has drawn the first view (the page is shown) and the
 *                                 whole list is in;
 *                             closeWindow() -> sends WM_DELETE_WINDOW, as a user closing the window;
 *                             waitExit(ms?) -> Promise<{ code, stderr }> once the program ended;
 *                             screenshot(file) -> PNG of the whole X screen (dialogs included);
 *                             saveDialog(path | null) -> answers the export's GTK save dialog:
 *                                 types `path` and presses Enter, or presses Escape for null;
 *                             quit() -> ends the session, the driver and the program (call it in
 *                                 `after`/`t.after`; safe to call twice) }
 *   runApp({ dataHome, env, binary, stderrTo }) -> { pid, exited: Promise<{ code, signal, stderr }>, waitExit(ms?), kill() }
 *                           the program started directly, without a driver (startup failures,
 *                           exit status after closing); stderrTo 'ignore' gives it /dev/null, as
 *                           a desktop menu's start whose standard error no one reads
 *   invoke(driver, name, args?)   as App.invoke, for a bare selenium driver
 *   waitForWindow(pid, { timeoutMs, exclude }) -> id of a visible top-level window of `pid`
 *   waitForDialog(pid)      id of a visible dialog window (_NET_WM_WINDOW_TYPE_DIALOG) of `pid`
 *   waitForClosed(pid, win) resolves once `win` is no longer a visible window of `pid`
 *   closeWindow(pid)        WM_DELETE_WINDOW to every visible top-level window of `pid`
 *   xdotool(...args) -> stdout; screenshot(file)
 *   focusWindow(win)        the pointer over `win` (without a window manager the keyboard goes where
 *                           the pointer is) and the focus given to it, once it has arrived
 *   accessibleSession() -> Promise<{ env, stop() }>
 *                           a session bus of the test's own, whose accessibility bus starts on demand:
 *                           a program started with `env` shows its widgets to openDialogState
 *   openDialogState(pid, env) -> Promise<{ dialog: false } | { dialog: true, focus, location, files, selected }>
 *                           GTK's open dialog of `pid` as a screen reader sees it (atspi-chooser.c):
 *                           the focused widget's role, the location field's text when it is shown,
 *                           the names listed and those selected
 *   until(what, fn, timeoutMs?, everyMs?) -> the first truthy fn(), polled; throws after timeoutMs
 *   watchLeaving(app)       from now on window.__leaving turns true when the web view lets a
 *                           navigation of this document go ahead ('beforeunload')
 *   settle(app)             resolves once the host has decided on every navigation and window the
 *                           page had started before the call (see below)
 *   painted(app)            resolves once two animation frames have passed: the last change drawn
 *   typeInto(app, id, keys) empties the field with that id as WebDriver does, then types `keys` into it
 *   fieldValue(app, id)     the value of the field with that id, null when there is none
 *   recordingDesktop(types) -> { dataHome, env, opened() }
 *                           a desktop whose default handler for each MIME type in `types` only
 *                           writes down the address it was given; start the program with
 *                           { dataHome, env } and read opened() for what reached the system
 */
const { spawn, execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { promisify } = require('node:util');
const { WebDriver, Capabilities, By } = require('selenium-webdriver');
const { Executor, HttpClient } = require('selenium-webdriver/http');

const execFileAsync = promisify(execFile);
const ROOT = path.resolve(__dirname, '..', '..');
const APP_BIN = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'dev', 'app', 'parvella-expenses'));
const APP_ID = 'com.parvella.expenses';

const tempRoots = [];
// Drivers and programs this process started; whatever a failed test left running ends with it.
const started = new Set();
process.on('exit', () => {
  for (const pid of started) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  for (const dir of tempRoots) fs.rmSync(dir, { recursive: true, force: true });
});

function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempRoots.push(dir);
  return dir;
}

function makeDataHome() {
  return path.join(tempDir('parvella-e2e-'), 'data');
}

function dataFolder(dataHome) {
  return path.join(dataHome, APP_ID);
}

// Starts the program on an expenses.db that `fill(file)` writes first, in a fresh data home.
async function startAppOn(fill, options = {}) {
  const dataHome = makeDataHome();
  const db = path.join(dataFolder(dataHome), 'expenses.db');
  fs.mkdirSync(path.dirname(db), { recursive: true });
  fill(db);
  return { app: await startApp({ dataHome, ...options }), db };
}

function recordingDesktop(types) {
  const dataHome = makeDataHome();
  const base = path.dirname(dataHome);
  const record = path.join(base, 'opened.txt');
  const handler = path.join(base, 'record.sh');
  fs.writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const apps = path.join(dataHome, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(path.join(apps, 'record-test.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Record', `Exec=${handler} %u`, `MimeType=${types.join(';')};`, '',
  ].join('\n'));
  const config = path.join(base, 'config');
  fs.mkdirSync(config);
  fs.writeFileSync(path.join(config, 'mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=record-test.desktop`).join('\n')}\n`);
  const opened = () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  return { dataHome, env: { XDG_CONFIG_HOME: config }, opened };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Bounds are generous: they only decide how long a failing run takes to say so, and a machine
// busy with builds can be many times slower than an idle one.
async function until(what, fn, timeoutMs = 30000, everyMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function driverReady(port) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/status', timeout: 1000 }, (res) => {
      res.resume();
      resolve(res.statusCode === 200);
    });
    req.on('error', () => resolve(false));
    req.on('timeout', () => { req.destroy(); resolve(false); });
  });
}

let wmCloseBin = null;
function wmCloseTool() {
  if (!wmCloseBin) {
    const out = path.join(tempDir('parvella-wm-'), 'wm-close');
    execFileSync('cc', ['-O2', '-o', out, path.join(__dirname, 'wm-close.c'), '-lX11']);
    wmCloseBin = out;
  }
  return wmCloseBin;
}

let atspiChooserBin = null;
function atspiChooserTool() {
  if (!atspiChooserBin) {
    const out = path.join(tempDir('parvella-atspi-'), 'atspi-chooser');
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'atspi-2', 'gobject-2.0'], { encoding: 'utf8' });
    execFileSync('cc', ['-O2', '-o', out, path.join(__dirname, 'atspi-chooser.c'), ...flags.trim().split(/\s+/)]);
    atspiChooserBin = out;
  }
  return atspiChooserBin;
}

async function accessibleSession() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  started.add(bus.pid);
  let out = '';
  bus.stdout.on('data', (d) => { out += d; });
  const address = await until('the session bus to start', () => out.includes('\n') && out.trim(), 10000, 20);
  const env = { DBUS_SESSION_BUS_ADDRESS: address };
  // The accessibility bus and its registry end once their session bus is gone.
  const stop = () => {
    started.delete(bus.pid);
    bus.kill();
  };
  return { env, stop };
}

async function openDialogState(pid, env) {
  const { stdout } = await execFileAsync(atspiChooserTool(), [String(pid)], { env: { ...process.env, ...env } });
  return JSON.parse(stdout);
}

// mousemove's own --sync can wait many seconds when the pointer need not move, so the pointer's
// place is read back instead.
async function focusWindow(win) {
  const shell = (text) => Object.fromEntries(text.split('\n').map((l) => l.split('=')));
  const g = shell(await xdotool('getwindowgeometry', '--shell', win));
  const x = Number(g.X) + Math.floor(Number(g.WIDTH) / 2);
  const y = Number(g.Y) + Math.floor(Number(g.HEIGHT) / 2);
  await until(`the pointer over window ${win}`, async () => {
    await xdotool('mousemove', x, y);
    const at = shell(await xdotool('getmouselocation', '--shell'));
    return Number(at.X) === x && Number(at.Y) === y;
  }, 30000, 100);
  await xdotool('windowfocus', '--sync', win);
}

async function xdotool(...args) {
  const { stdout } = await execFileAsync('xdotool', args.map(String));
  return stdout.trim();
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function visibleWindows(pid) {
  try {
    return (await xdotool('search', '--onlyvisible', '--pid', pid)).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

async function waitForWindow(pid, { timeoutMs = 30000, exclude = [] } = {}) {
  return until(`a window of process ${pid}`, async () => {
    const found = (await visibleWindows(pid)).filter((w) => !exclude.includes(w));
    return found[0];
  }, timeoutMs, 100);
}

// By its window type: while a dialog is up, which of the two windows a search lists first is
// not fixed, and both carry the program's title.
async function waitForDialog(pid, { timeoutMs = 30000 } = {}) {
  return until(`a dialog of process ${pid}`, async () => {
    for (const w of await visibleWindows(pid)) {
      const type = await execFileAsync('xprop', ['-id', w, '_NET_WM_WINDOW_TYPE'])
        .then((r) => r.stdout, () => ''); // gone meanwhile
      if (type.includes('_NET_WM_WINDOW_TYPE_DIALOG')) return w;
    }
    return null;
  }, timeoutMs, 100);
}

async function waitForClosed(pid, win) {
  await until(`window ${win} to close`, async () => !(await visibleWindows(pid)).includes(win), 30000, 100);
}

async function closeWindow(pid) {
  await execFileAsync(wmCloseTool(), [String(pid)]);
}

async function screenshot(file) {
  await execFileAsync('import', ['-window', 'root', file]);
}

// The page's own route: the injected bridge, resolved or rejected with the host's answer.
async function invoke(driver, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [name, args, hasArgs] = arguments;
     const p = hasArgs ? window.__PARVELLA__.invoke(name, args) : window.__PARVELLA__.invoke(name);
     p.then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    name, args === undefined ? null : args, args !== undefined);
}

async function watchLeaving(app) {
  await app.script(`window.__leaving = false;
    if (!window.__watchingLeave) {
      window.__watchingLeave = true;
      addEventListener('beforeunload', () => { window.__leaving = true; });
    }`);
}

// Navigations the page starts by script (location, form.submit, meta refresh, a frame moving the
// top) start on zero-delay timers; a click's navigation starts while the click is handled. Each
// asks the host over the same channel as the bridge, and the host decides and answers messages
// in the order they come. So a bridge call made after two turns of the page's timers comes back
// only after the host has decided on all of them, and a navigation it let through has by then
// reached the page as 'beforeunload' (the web view fires it once the navigation may go ahead).
async function settle(app) {
  await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    setTimeout(() => setTimeout(() => window.__PARVELLA__.invoke('get_business').then(() => done(), () => done()), 0), 0);`);
}

// The page's next two animation frames: the first runs before the pending change is drawn, the
// second once that drawing has been handed on.
async function painted(app) {
  await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
}

// WebDriver's clear, then the keys: a select-all on a number input loses the keys after it in WebKitGTK.
async function typeInto(app, id, keys) {
  const input = app.driver.findElement(By.id(id));
  await input.clear();
  await input.sendKeys(keys);
}

function fieldValue(app, id) {
  return app.script('const e = document.getElementById(arguments[0]); return e ? e.value : null', id);
}

function readIf(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// The driver launches this instead of the program, so that the program's pid, exit status and
// standard error stay observable after the driver lets go of it.
function writeLauncher(dir, binary) {
  const q = (s) => `'${String(s).replace(/'/g, `'\\''`)}'`;
  const file = path.join(dir, 'launch.sh');
  fs.writeFileSync(file, [
    '#!/bin/sh',
    `${q(binary)} "$@" 2>${q(path.join(dir, 'stderr'))} &`,
    `echo $! > ${q(path.join(dir, 'pid'))}`,
    'wait $!',
    `echo $? > ${q(path.join(dir, 'status'))}`,
    '',
  ].join('\n'), { mode: 0o755 });
  return file;
}

// The same scenarios run in another engine through tests/chromium/, which chooses it here.
let engine = null;
function useEngine(other) { engine = other; }
function engineName() { return engine ? engine.name : 'webkitgtk'; }

function startApp(options = {}) {
  return engine ? engine.startApp({ dataHome: makeDataHome(), ...options }) : startWebKitApp(options);
}

async function startWebKitApp({ dataHome = makeDataHome(), env = {}, binary = APP_BIN } = {}) {
  const runDir = tempDir('parvella-run-');
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProc.stderr.on('data', (d) => { driverLog += d; });
  started.add(driverProc.pid);
  const driverExit = new Promise((r) => driverProc.on('exit', () => { started.delete(driverProc.pid); r(); }));

  const app = {
    driver: null,
    dataHome,
    pid: null,
    invoke: (name, args) => invoke(app.driver, name, args),
    script: (js, ...args) => app.driver.executeScript(js, ...args),
    waitForPage: () => until('the page to load', async () => await app.driver.executeScript(
      "return document.readyState === 'complete' && !document.documentElement.classList.contains('starting') &&" +
        " !document.querySelector('#itemList[aria-busy]')")),
    closeWindow: () => closeWindow(app.pid),
    waitExit: async (ms = 30000) => {
      const status = await until('the program to exit', () => readIf(path.join(runDir, 'status')), ms);
      return { code: Number(status.trim()), stderr: readIf(path.join(runDir, 'stderr')) || '' };
    },
    screenshot,
    saveDialog: async (file) => {
      const dialog = await waitForDialog(app.pid);
      await xdotool('windowfocus', '--sync', dialog);
      if (file === null) {
        await xdotool('key', '--clearmodifiers', 'Escape');
      } else {
        // The name field has the focus with the offered name selected: replace it all.
        await xdotool('key', '--clearmodifiers', 'ctrl+a');
        await xdotool('type', '--delay', '5', file);
        await xdotool('key', '--clearmodifiers', 'Return');
      }
      // Gone before the next step, so that a later search cannot find this dialog still closing.
      await waitForClosed(app.pid, dialog);
    },
    quit: async () => {
      if (app.driver) {
        const d = app.driver;
        app.driver = null;
        await Promise.race([d.quit().catch(() => {}), sleep(10000)]);
      }
      if (driverProc.exitCode === null && driverProc.signalCode === null) {
        driverProc.kill('SIGTERM');
        const gone = await Promise.race([driverExit.then(() => true), sleep(5000).then(() => false)]);
        if (!gone) driverProc.kill('SIGKILL');
      }
      await driverExit;
      if (app.pid && alive(app.pid)) {
        process.kill(app.pid, 'SIGTERM');
        await until('the program to end', () => !alive(app.pid), 10000).catch(() => process.kill(app.pid, 'SIGKILL'));
      }
      if (app.pid) started.delete(app.pid);
    },
  };

  try {
    await until('WebKitWebDriver to listen', async () => {
      if (driverProc.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driverLog}`);
      return driverReady(port);
    });
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    app.driver = await WebDriver.createSession(executor, new Capabilities({
      'webkitgtk:browserOptions': { binary: writeLauncher(runDir, binary), args: [] },
    }));
    await app.driver.getSession();
    app.pid = Number(await until('the program to start', () => readIf(path.join(runDir, 'pid'))));
    started.add(app.pid);
    await app.driver.manage().setTimeouts({ script: 60000 });
    await app.waitForPage();
  } catch (e) {
    await app.quit();
    throw e;
  }
  return app;
}

function runApp({ dataHome = makeDataHome(), env = {}, binary = APP_BIN, stderrTo = 'pipe' } = {}) {
  const child = spawn(binary, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...env },
    stdio: ['ignore', 'ignore', stderrTo],
  });
  let stderr = '';
  if (child.stderr) child.stderr.on('data', (d) => { stderr += d; });
  started.add(child.pid);
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      started.delete(child.pid);
      if (!child.stderr) return resolve({ code, signal, stderr });
      // 'exit' can come before the last of the pipe is read.
      child.stderr.on('end', () => resolve({ code, signal, stderr }));
      if (child.stderr.readableEnded) resolve({ code, signal, stderr });
    });
  });
  // exited, but failing instead of waiting for ever on a program that does not end
  const waitExit = (ms = 30000) => {
    let timer;
    return Promise.race([exited, new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the program did not exit within ${ms} ms`)), ms);
    })]).finally(() => clearTimeout(timer));
  };
  return { pid: child.pid, exited, waitExit, kill: () => alive(child.pid) && child.kill('SIGKILL') };
}

module.exports = {
  APP_BIN,
  APP_ID,
  makeDataHome,
  dataFolder,
  recordingDesktop,
  useEngine,
  engineName,
  startApp,
  startAppOn,
  runApp,
  invoke,
  waitForWindow,
  waitForDialog,
  waitForClosed,
  closeWindow,
  xdotool,
  focusWindow,
  accessibleSession,
  openDialogState,
  screenshot,
  until,
  watchLeaving,
  settle,
  painted,
  typeInto,
  fieldValue,
  sleep,
};
