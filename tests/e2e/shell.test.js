'use strict';
// The real program in its real window: startup, the window itself, the embedded page and its
// origin, the command bridge, the data folder, the save dialog, the link opener, exit status, and
// one program per data folder.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { By, Key } = require('selenium-webdriver');
const h = require('./harness');

const NOTICE = 'This app must run inside the Parvella Expenses desktop window.';
const SETUP_FAILED = 'Failed to setup app: error encountered during setup hook: ';

function sql(dbFile, query) {
  return execFileSync('sqlite3', ['-readonly', dbFile, query], { encoding: 'utf8' }).trim();
}

async function xprop(win, ...props) {
  return execFileSync('xprop', ['-id', win, ...props], { encoding: 'utf8' });
}

function geometry(win) {
  const out = execFileSync('xwininfo', ['-id', win], { encoding: 'utf8' });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
}

// Whether the document that set `mark` is still the one shown once the host has decided on
// what `act` started, and no navigation of it was let through.
async function documentSurvives(app, act) {
  await app.script('window.__mark = "still here"');
  await h.watchLeaving(app);
  await act();
  // A navigation let through can take the document away under the settling script itself.
  if (!(await h.settle(app).then(() => true, () => false))) return false;
  return (await app.script('return window.__mark === "still here" && !window.__leaving')) === true;
}

describe('the window and its page', () => {
  let app;
  let win;
  before(async () => {
    app = await h.startApp();
    win = await h.waitForWindow(app.pid);
  });
  after(() => app && app.quit());

  it('opens titled, 1100 x 720, not centred, with a 720 x 480 minimum and the dollar icon', async () => {
    assert.equal(await h.xdotool('getwindowname', win), 'Parvella Expenses');
    const g = geometry(win);
    assert.deepEqual([g.width, g.height], [1100, 720]);
    const screen = execFileSync('xdpyinfo', { encoding: 'utf8' }).match(/dimensions:\s+(\d+)x(\d+)/);
    const centred = [(Number(screen[1]) - 1100) / 2, (Number(screen[2]) - 720) / 2];
    assert.notDeepEqual([g.x, g.y], centred);

    const hints = await xprop(win, 'WM_NORMAL_HINTS');
    assert.match(hints, /program specified minimum size: 720 by 480/);
    assert.doesNotMatch(hints, /maximum size/);

    // 32 x 32 ARGB: a transparent corner, the blue ground, a white stroke of the sign.
    const icon = (await xprop(win, '-notype', '32c', '_NET_WM_ICON')).split('=')[1].split(',').map(Number);
    assert.deepEqual(icon.slice(0, 2), [32, 32]);
    const px = (x, y) => icon[2 + y * 32 + x];
    assert.equal(px(0, 0) >>> 24, 0);
    assert.equal(px(2, 16), 0xff1768ff);
    assert.equal(px(16, 6), 0xffffffff);
  });

  it('resizes down to the minimum and not below, and up without a limit', async () => {
    const rect = (width, height) => app.driver.manage().window().setRect({ width, height });
    const small = await rect(500, 300);
    assert.deepEqual([small.width, small.height], [720, 480]);
    const large = await rect(1600, 1000);
    assert.deepEqual([large.width, large.height], [1600, 1000]);
    await rect(1100, 720);
  });

  it('has the bridge before the first page script ran, and again after a reload', async () => {
    const state = () => app.script(`return {
      bridge: typeof (window.__PARVELLA__ && window.__PARVELLA__.invoke),
      db: typeof window.DB,
      notice: document.body.innerText.includes(${JSON.stringify(NOTICE)}), // shown, not the scripts' text
      load: performance.getEntriesByType('navigation')[0].type }`);
    // db.js defines DB only when the bridge was there as it ran, and the notice otherwise.
    assert.deepEqual(await state(), { bridge: 'function', db: 'object', notice: false, load: 'navigate' });
    await app.driver.navigate().refresh();
    await app.waitForPage();
    assert.deepEqual(await state(), { bridge: 'function', db: 'object', notice: false, load: 'reload' });
  });

  it('keeps the bridge out of reach of page scripts that try to replace it', async () => {
    const kept = await app.script(`
      const before = window.__PARVELLA__;
      try { window.__PARVELLA__ = { invoke() {} }; } catch (e) {}
      try { before.invoke = () => 1; } catch (e) {}
      return window.__PARVELLA__ === before && typeof before.invoke('get_business').then === 'function';`);
    assert.equal(kept, true);
    // The raw channel without the bridge's token is turned away.
    const raw = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.parvella.postMessage({ name: 'get_business', args: '' })
        .then((v) => done(v), (e) => done('rejected ' + e));`);
    assert.deepEqual(raw, ['the caller may not use the command bridge']);
  });

  it('serves the embedded files with their types and falls back to index.html', async () => {
    const got = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (async () => {
        const index = await (await fetch('/index.html')).text();
        const out = {};
        for (const p of ['/', '/index.html', '/index', '/index.html/', '/no/such/page', '/missing.js',
                         '/styles.css', '/db.js', '/app.js', '/st%79les.css']) {
          const res = await fetch(p);
          const body = await res.text();
          out[p] = [res.status, res.headers.get('content-type'), body === index,
                    res.headers.get('content-security-policy')];
        }
        done(out);
      })().catch((e) => done(String(e)));`);
    const html = [200, 'text/html', true, null];
    assert.deepEqual(got, {
      '/': html, '/index.html': html, '/index': html, '/index.html/': html, '/no/such/page': html,
      '/missing.js': html,
      '/styles.css': [200, 'text/css', false, null],
      '/db.js': [200, 'text/javascript', false, null],
      '/app.js': [200, 'text/javascript', false, null],
      '/st%79les.css': [200, 'text/css', false, null],
    });
    // The web view took the stylesheet and both scripts from the table as what they are.
    assert.deepEqual(await app.script(`return [document.styleSheets.length > 0 &&
      document.styleSheets[0].cssRules.length > 0, typeof window.DB, typeof window.showSummary]`),
    [true, 'object', 'function']);
    assert.equal(await app.driver.getCurrentUrl(), 'parvella://expenses.localhost/index.html');
  });

  it('answers commands with their JSON and unknown names with "Command NAME not found"', async () => {
    assert.deepEqual(await app.invoke('no_such_command'),
      { ok: false, error: 'Command no_such_command not found' });
    assert.deepEqual(await app.invoke('nope', { a: 1 }), { ok: false, error: 'Command nope not found' });
    // The result keeps the host's key order as the page sees it.
    const keys = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__PARVELLA__.invoke('get_business').then((b) => done(Object.keys(b)), (e) => done(e));`);
    assert.deepEqual(keys, ['name', 'email', 'currency']);
    const failed = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__PARVELLA__.invoke('get_expense', {}).then(() => done('resolved'), (e) => done(typeof e));`);
    assert.equal(failed, 'string');
  });

  it('refuses to navigate anywhere but the application origin', async () => {
    for (const url of ['https://example.org/', 'http://127.0.0.1:9/', 'file:///etc/hostname',
                       'data:text/html,<p>elsewhere</p>', 'about:blank']) {
      const kept = await documentSurvives(app, () => app.script('location.href = arguments[0]', url));
      assert.equal(kept, true, url);
      assert.equal(await app.driver.getCurrentUrl(), 'parvella://expenses.localhost/index.html');
    }
    const before = (await h.xdotool('search', '--onlyvisible', '--pid', app.pid)).split('\n').length;
    // window.open answers only after the host has decided on the new window.
    assert.deepEqual(await app.script('return [window.open("https://example.org/"), window.open("/index.html")]'), [null, null]);
    await h.settle(app);
    assert.equal((await h.xdotool('search', '--onlyvisible', '--pid', app.pid)).split('\n').length, before);
    // The check above can see a navigation when there is one.
    assert.equal(await documentSurvives(app, () => app.script('location.href = "/index.html?again"')), false);
    await app.waitForPage();
  });
});

// The page names other platforms' system fonts before sans-serif. Where each of them would be
// drawn with sans-serif's face anyway, the window declares sans-serif for the body, sparing
// WebKitGTK the lookups; anywhere one of them gives another face, the page's own stack stands.
describe('the body font', () => {
  const STACK = '-apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif';
  const NAMED = ['-apple-system', 'BlinkMacSystemFont', 'Segoe UI'];
  const face = (family, env) => execFileSync('fc-match', ['-f', '%{file}:%{index}', '--', family],
    { encoding: 'utf8', env: { ...process.env, ...env } });
  // The system's configuration, and Segoe UI bound to another face.
  const folder = h.makeDataHome();
  fs.mkdirSync(folder, { recursive: true });
  const aliased = path.join(folder, 'fonts.conf');
  fs.writeFileSync(aliased, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><include ignore_missing="no">/etc/fonts/fonts.conf</include>
<match target="pattern"><test name="family"><string>Segoe UI</string></test>
<edit name="family" mode="assign" binding="strong"><string>DejaVu Sans Mono</string></edit></match></fontconfig>`);

  for (const [name, env, same] of [['every named family draws with the generic face', {}, true],
    ['Segoe UI resolves to another face', { FONTCONFIG_FILE: aliased }, false]]) {
    it(name, async (t) => {
      assert.equal(NAMED.every((family) => face(family, env) === face('sans-serif', env)), same,
        'fontconfig resolves the families as the case says');
      const app = await h.startApp({ env });
      t.after(() => app.quit());
      assert.equal(await app.script('return getComputedStyle(document.body).fontFamily'), same ? 'sans-serif' : STACK);
    });
  }
});

describe('the data folder', () => {
  it('is created on first start with expenses.db, both tables and business row 1, and kept on restart', async () => {
    const dataHome = path.join(h.makeDataHome(), 'deeper');
    const folder = h.dataFolder(dataHome);
    const db = path.join(folder, 'expenses.db');
    const first = await h.startApp({ dataHome });
    try {
      assert.ok(fs.statSync(folder).isDirectory());
      // Beside the file, only the day's automatic backup, once it is made.
      await h.until('the day\'s backup', async () => (await first.invoke('backup_status')).value.running === false);
      assert.deepEqual(fs.readdirSync(folder).sort(), ['backups', 'expenses.db']);
      assert.match(fs.readdirSync(path.join(folder, 'backups')).join(), /^expenses-\d{4}-\d{2}-\d{2}-\d{6}\.db$/);
      assert.equal(sql(db, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' AND name IN ('business','expenses') ORDER BY name)"), 'business,expenses');
      assert.equal(sql(db, 'SELECT id, name, currency FROM business'), '1|My Business|USD');
      assert.deepEqual(await first.invoke('list_expenses'), { ok: true, value: [] });
      const saved = await first.invoke('save_expense', { expense: { amount: 12.5, vendor: 'Acme', expense_date: '2026-01-02' } });
      assert.equal(saved.ok, true);
      assert.deepEqual(await first.invoke('save_business', { business: { name: 'Kept Ltd', email: 'a@b.example', currency: 'EUR' } }),
        { ok: true, value: null });
      await first.closeWindow();
      assert.equal((await first.waitExit()).code, 0);
    } finally {
      await first.quit();
    }

    const second = await h.startApp({ dataHome });
    try {
      const list = await second.invoke('list_expenses');
      assert.deepEqual(list.value.map((e) => [e.id, e.vendor, e.amount, e.expense_date]), [[saved_id(list), 'Acme', 12.5, '2026-01-02']]);
      assert.deepEqual(await second.invoke('get_business'), { ok: true, value: { name: 'Kept Ltd', email: 'a@b.example', currency: 'EUR' } });
      assert.equal(sql(db, 'SELECT count(*) FROM business'), '1');
    } finally {
      await second.quit();
    }
    function saved_id(list) { return list.value[0].id; }
  });
});

describe('startup failures end with status 101 and the reason', () => {
  const cases = [
    {
      what: 'a data folder that cannot be created',
      prepare(dataHome) {
        fs.mkdirSync(path.dirname(dataHome), { recursive: true });
        fs.writeFileSync(dataHome, 'a file where the folder should be');
      },
      message: `${SETUP_FAILED}Not a directory (os error 20)`,
    },
    {
      what: 'an expenses.db that is not a database',
      prepare(dataHome) {
        fs.mkdirSync(h.dataFolder(dataHome), { recursive: true });
        fs.writeFileSync(path.join(h.dataFolder(dataHome), 'expenses.db'), 'x'.repeat(4096));
      },
      message: `${SETUP_FAILED}file is not a database`,
    },
    {
      what: 'no display to open the window on',
      prepare() {},
      env: { DISPLAY: '', WAYLAND_DISPLAY: '' },
      message: 'error while running the application: cannot open the display',
    },
  ];
  for (const c of cases) {
    it(c.what, async () => {
      const dataHome = h.makeDataHome();
      c.prepare(dataHome);
      const run = h.runApp({ dataHome, env: c.env });
      const { code, stderr } = await run.waitExit();
      assert.equal(code, 101);
      assert.ok(stderr.split('\n').includes(c.message), stderr);
    });
  }

  it('unread standard error: the reason shows in a dialog, and OK ends the program with 101', async () => {
    const dataHome = h.makeDataHome();
    fs.mkdirSync(path.dirname(dataHome), { recursive: true });
    fs.writeFileSync(dataHome, 'a file where the folder should be');
    const run = h.runApp({ dataHome, stderrTo: 'ignore' });
    try {
      const dialog = await h.waitForDialog(run.pid);
      assert.equal(await h.xdotool('getwindowname', dialog), 'Parvella Expenses');
      await h.xdotool('windowfocus', '--sync', dialog);
      await h.xdotool('key', '--clearmodifiers', 'Return');
      assert.equal((await run.waitExit()).code, 101);
    } finally {
      run.kill();
    }
  });

  it('unread standard error and no display: nothing to show, status 101', async () => {
    const run = h.runApp({ stderrTo: 'ignore', env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
    assert.deepEqual([(await run.waitExit()).code, (await run.exited).signal], [101, null]);
  });

  it('leaves the database file that it could not use as it was', async () => {
    const dataHome = h.makeDataHome();
    const db = path.join(h.dataFolder(dataHome), 'expenses.db');
    fs.mkdirSync(path.dirname(db), { recursive: true });
    fs.writeFileSync(db, 'y'.repeat(4096));
    assert.equal((await h.runApp({ dataHome }).waitExit()).code, 101);
    assert.equal(fs.readFileSync(db, 'utf8'), 'y'.repeat(4096));
    assert.deepEqual(fs.readdirSync(path.dirname(db)), ['expenses.db']);
  });
});

describe('a damaged expenses.db with a good backup', () => {
  // A data folder whose expenses.db is no database, with one good backup holding one expense.
  function damagedWithBackup() {
    const dataHome = h.makeDataHome();
    const folder = h.dataFolder(dataHome);
    fs.mkdirSync(path.join(folder, 'backups'), { recursive: true });
    execFileSync('sqlite3', [path.join(folder, 'backups', 'expenses-2026-12-16-090807.db'),
      "CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT, email TEXT, currency TEXT DEFAULT 'USD');" +
      "INSERT INTO business VALUES (1, 'Backed Ltd', '', 'EUR');" +
      'CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, expense_date TEXT, category TEXT, vendor TEXT,' +
      " amount REAL DEFAULT 0, payment_method TEXT, notes TEXT, created_at TEXT DEFAULT (datetime('now')));" +
      "INSERT INTO expenses (expense_date, vendor, amount) VALUES ('2026-12-01', 'Backed', 3.5);"]);
    fs.writeFileSync(path.join(folder, 'expenses.db'), 'x'.repeat(4096));
    return { dataHome, folder };
  }
  const hint = (folder) => `The backups are in ${path.join(folder, 'backups')}. To restore one, move expenses.db away and ` +
    'put a copy of the backup in its place as expenses.db; started from the desktop menu, the program offers the ' +
    'newest backup itself.';

  it('read on standard error: the reason and the hint, no dialog, status 101, nothing changed', async () => {
    const { dataHome, folder } = damagedWithBackup();
    const { code, stderr } = await h.runApp({ dataHome }).waitExit();
    assert.equal(code, 101);
    assert.equal(stderr, `${SETUP_FAILED}file is not a database\n${hint(folder)}\n`);
    assert.deepEqual(fs.readdirSync(folder).sort(), ['backups', 'expenses.db']);
  });

  it('unread standard error: the dialog restores the backup on Enter, keeping the damaged file, and the program starts', async () => {
    const { dataHome, folder } = damagedWithBackup();
    const run = h.runApp({ dataHome, stderrTo: 'ignore' });
    try {
      const dialog = await h.waitForDialog(run.pid);
      assert.equal(await h.xdotool('getwindowname', dialog), 'Parvella Expenses');
      await h.xdotool('windowfocus', '--sync', dialog);
      await h.xdotool('key', '--clearmodifiers', 'Return');
      await h.waitForWindow(run.pid, { exclude: [dialog] });
      const files = fs.readdirSync(folder).sort();
      assert.equal(files.length, 3, files.join());
      assert.deepEqual([files[0], files[1]], ['backups', 'expenses.db']);
      assert.match(files[2], /^expenses\.db\.corrupt-\d{4}-\d\d-\d\d-\d{6}$/);
      assert.equal(fs.readFileSync(path.join(folder, files[2]), 'utf8'), 'x'.repeat(4096));
      assert.equal(sql(path.join(folder, 'expenses.db'), 'SELECT vendor, amount FROM expenses'), 'Backed|3.5');
      assert.equal(sql(path.join(folder, 'expenses.db'), 'PRAGMA quick_check'), 'ok');
      await h.closeWindow(run.pid);
      assert.equal((await run.waitExit()).code, 0);
    } finally {
      run.kill();
    }
  });

  it('unread standard error: Escape in the dialog quits with 101 and changes nothing', async () => {
    const { dataHome, folder } = damagedWithBackup();
    const run = h.runApp({ dataHome, stderrTo: 'ignore' });
    try {
      const dialog = await h.waitForDialog(run.pid);
      await h.xdotool('windowfocus', '--sync', dialog);
      await h.xdotool('key', '--clearmodifiers', 'Escape');
      assert.equal((await run.waitExit()).code, 101);
      assert.deepEqual(fs.readdirSync(folder).sort(), ['backups', 'expenses.db']);
      assert.equal(fs.readFileSync(path.join(folder, 'expenses.db'), 'utf8'), 'x'.repeat(4096));
    } finally {
      run.kill();
    }
  });
});

describe('closing the window', () => {
  it('ends the program with status 0', async () => {
    const run = h.runApp();
    try {
      await h.waitForWindow(run.pid);
      await h.closeWindow(run.pid);
      const { code, signal } = await run.waitExit();
      assert.deepEqual([code, signal], [0, null]);
    } finally {
      run.kill();
    }
  });
});

describe('the export save dialog', () => {
  let app;
  let dir;
  before(async () => {
    app = await h.startApp();
    dir = fs.mkdtempSync(path.join(path.dirname(app.dataHome), 'out-'));
    await app.invoke('save_expense', { expense: { amount: 40, vendor: 'Paper, Inc.', expense_date: '2026-03-04' } });
  });
  after(() => app && app.quit());

  it('writes the file named in the GTK dialog and answers its path', async () => {
    const target = path.join(dir, 'march.csv');
    const answer = app.invoke('export_csv');
    await app.saveDialog(target);
    assert.deepEqual(await answer, { ok: true, value: target });
    assert.equal(fs.readFileSync(target, 'utf8'),
      'Date,Category,Vendor,Amount,Payment Method,Notes\r\n2026-03-04,,"Paper, Inc.",40,,\r\n');
  });

  it('answers null and writes nothing when the dialog is cancelled', async () => {
    const answer = app.invoke('export_csv');
    await app.saveDialog(null);
    assert.deepEqual(await answer, { ok: true, value: null });
    assert.deepEqual(fs.readdirSync(dir), ['march.csv']);
  });

  it('offers expenses_<today>.csv and serves calls made meanwhile only after the dialog closed', async () => {
    const order = app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const seen = [];
      const a = window.__PARVELLA__.invoke('export_csv').then((p) => seen.push(p));
      const b = window.__PARVELLA__.invoke('get_business').then(() => seen.push('get_business'));
      Promise.all([a, b]).then(() => done(seen), (e) => done(String(e)));`);
    const dialog = await h.waitForDialog(app.pid);
    await h.xdotool('windowfocus', '--sync', dialog);
    // Keep the offered name and put our folder in front of it.
    await h.xdotool('key', '--clearmodifiers', 'Home');
    await h.xdotool('type', '--delay', '5', `${dir}/`);
    await h.xdotool('key', '--clearmodifiers', 'Return');
    const d = new Date();
    const today = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const expected = path.join(dir, `expenses_${today}.csv`);
    assert.deepEqual(await order, [expected, 'get_business']);
    assert.ok(fs.existsSync(expected));
    await h.waitForClosed(app.pid, dialog);
  });
});

// A desktop whose default handler for web, mail and a test scheme writes down what it was given.
const recordingDesktop = () => h.recordingDesktop(
  ['x-scheme-handler/parvellatest', 'x-scheme-handler/https', 'x-scheme-handler/http', 'x-scheme-handler/mailto']);

describe('opening links outside the window', () => {
  let app;
  let desk;
  before(async () => {
    desk = recordingDesktop();
    app = await h.startApp({ dataHome: desk.dataHome, env: desk.env });
  });
  after(() => app && app.quit());

  it('open_url hands a web address unchanged to the default handler and answers null', async () => {
    const url = 'https://example.org/hello world?a=1&b="$(touch /tmp/x)";c';
    assert.deepEqual(await app.invoke('open_url', { url }), { ok: true, value: null });
    await h.until('the handler to run', () => desk.opened().length === 1);
    assert.deepEqual(desk.opened(), [url]);
  });

  it('open_url refuses any other kind of address and opens nothing', async () => {
    const before = desk.opened().length;
    for (const url of ['parvellatest:hello', 'file:///etc/hostname', '/usr/bin/xterm']) {
      assert.deepEqual(await app.invoke('open_url', { url }), { ok: false, error: `Not allowed to open url ${url}` });
    }
    // A call that does open comes after, so the record shows whether a refused one went out.
    await app.invoke('open_url', { url: 'mailto:after@example.org' });
    await h.until('the mail link to open', () => desk.opened().length > before);
    assert.deepEqual(desk.opened().slice(before), ['mailto:after@example.org']);
  });

  it('open_url fails with the system text when nothing handles the address', async () => {
    const got = await app.invoke('open_url', { url: 'tel:+15550100' });
    assert.equal(got.ok, false);
    assert.match(got.error, /^\S.* \(os error \d+\)$/);
  });

  it('sends _blank and ctrl-clicked web links to the system and keeps plain clicks in place', async () => {
    await app.script(`document.body.insertAdjacentHTML('beforeend',
      '<a id="plain" href="https://example.org/plain">plain</a> ' +
      '<a id="blank" href="https://example.org/blank" target="_blank">blank</a> ' +
      '<a id="ctrl" href="https://example.org/ctrl">ctrl</a> ' +
      '<a id="file" href="file:///etc/hostname" target="_blank">file</a>');
      for (const a of document.querySelectorAll('#plain,#blank,#ctrl,#file'))
        Object.assign(a.style, { position: 'fixed', top: '200px', zIndex: 99999, background: '#fff', padding: '4px' });
      document.getElementById('plain').style.left = '300px';
      document.getElementById('blank').style.left = '400px';
      document.getElementById('ctrl').style.left = '500px';
      document.getElementById('file').style.left = '600px';
      window.__mark = 'still here';`);
    const before = desk.opened().length;
    // In order: a refused click, then one that opens, so the record shows whether the first went out.
    await app.driver.findElement(By.id('plain')).click();
    await app.driver.findElement(By.id('file')).click();
    await app.driver.findElement(By.id('blank')).click();
    await h.until('the _blank link to open', () => desk.opened().length > before);
    await app.driver.actions().keyDown(Key.CONTROL).click(app.driver.findElement(By.id('ctrl'))).keyUp(Key.CONTROL).perform();
    await h.until('the ctrl-clicked link to open', () => desk.opened().length > before + 1);
    assert.deepEqual(desk.opened().slice(before), ['https://example.org/blank', 'https://example.org/ctrl']);
    assert.equal(await app.script('return window.__mark'), 'still here');
  });

  it("the opener's page interface opens only web, mail and phone addresses", async () => {
    const open = (url) => app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__PARVELLA__.opener.openUrl(arguments[0]).then((v) => done({ ok: v }), (e) => done({ err: e }));`, url);
    assert.deepEqual(await open('file:///etc/hostname'), { err: 'Not allowed to open url file:///etc/hostname' });
    assert.deepEqual(await open('parvellatest:via-opener'), { err: 'Not allowed to open url parvellatest:via-opener' });
    const before = desk.opened().length;
    assert.deepEqual(await open('mailto:someone@example.org'), { ok: null });
    await h.until('the mail link to open', () => desk.opened().length > before);
    assert.deepEqual(desk.opened().slice(before), ['mailto:someone@example.org']);
  });
});

describe('one program per data folder', () => {
  // A session bus of the test's own, where the program holds its data folder's name.
  let bus;
  let address;
  before(async () => {
    bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    bus.stdout.on('data', (d) => { out += d; });
    address = await h.until('the session bus to start', () => out.includes('\n') && out.trim(), 10000, 20);
  });
  after(() => bus.kill());

  it('a second start on the same folder brings the first window forward and ends with 0; another folder starts its own', async (t) => {
    const env = { DBUS_SESSION_BUS_ADDRESS: address };
    const dataHome = h.makeDataHome();
    const first = h.runApp({ dataHome, env });
    t.after(() => first.kill());
    const win = await h.waitForWindow(first.pid);
    // Out of sight, as under other windows: the second start has to bring it back.
    await h.xdotool('windowunmap', '--sync', win);
    await h.until('the window to be out of sight', async () => !(await h.xdotool('search', '--onlyvisible', '--pid',
      first.pid).catch(() => '')).includes(win));

    const second = h.runApp({ dataHome, env });
    t.after(() => second.kill());
    const { code, stderr } = await second.waitExit();
    assert.deepEqual([code, stderr], [0, '']);
    assert.equal(await h.waitForWindow(first.pid), win, 'the first window, shown again');
    assert.deepEqual((await h.xdotool('search', '--onlyvisible', '--name', '^Parvella Expenses$')).split('\n')
      .filter(Boolean), [win], 'and still the only one');

    const other = h.runApp({ dataHome: h.makeDataHome(), env });
    t.after(() => other.kill());
    const otherWin = await h.waitForWindow(other.pid);
    assert.notEqual(otherWin, win);
    assert.ok(fs.existsSync(path.join(h.dataFolder(dataHome), 'expenses.db')));
  });
});
