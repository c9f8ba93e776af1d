#!/usr/bin/env node
'use strict';
/*
 * Actions as a person sees them, on files of 10,000 and 100,000 expenses: from the click on
 * "Save expense", on "Delete" (the confirmation answered yes) and on the toast's "Undo" (a
 * `restore_expense`) until the sidebar's list and the summary have been redrawn from the host's
 * answer and laid out. Beside them, in the same program and the same rounds, one
 * `list_expenses` call from the page (as bench/bridge-bench.js times it), the reload that each
 * of these actions makes; and the 100 ms an action should take.
 *
 * Engines: the real WebKitGTK window (WebKitWebDriver, under $DISPLAY or its own Xvfb), and
 * the same page in headless Chromium on the loopback host (tests/chromium/engine.js). Both run
 * on a copy of the same file.
 *
 * Where an action ends. The page is left as it is; the script watches it from outside:
 *   - the clock starts at performance.now() just before the button's click() in the page;
 *   - a MutationObserver (set up before the click) notes changes under #itemList (the list)
 *     and #mainArea (where the summary is drawn). Neither changes between the click and the
 *     host's answer to the reload: the save only shows its toast before it, delete and undo
 *     touch nothing before it. So the first task that has changed both is the redraw;
 *   - delete and undo also wait for their toast ("Deleted", "Expense restored"), which the page
 *     shows only once the reload has succeeded, and the save for "Expense saved" having been
 *     shown after the click, so a failed action cannot pass for a fast one;
 *   - then, in the next animation frame, the list's and summary's boxes are read, which makes
 *     the engine finish style and layout of the redraw, and the clock stops. Painting and
 *     compositing, done after that on other threads, are not counted. "script" is the time at
 *     which the redraw's task had run (before the frame), for how much the frame adds.
 * Every wait is bounded (BOUND_MS in the page, the WebDriver script timeout outside).
 *
 * A round: the list call, then save a new expense (from "+ New expense"), open the first row of
 * the list, delete it, and undo. Round 0 warms up and is not counted. Medians over ROUNDS.
 * Measuring starts once the day's automatic backup of the fresh folder has finished. Delete and
 * the next round wait until the last plain notice has gone: its timer would hide Undo's toast.
 *
 *   node bench/action-bench.js [--engines webkitgtk,chromium] [sizes...]    ROUNDS=5, sizes 10000 100000
 *   TRACE=1 prints every action's own result as it comes.
 *
 * A peer build, e.g. the one before a change, runs beside in the same rounds when its folder is
 * given as $PEER_BUILD (with app/parvella-expenses, app/expenses-chromium-host): its list call
 * and actions on a copy of the same file, and the ratio of ours to it.
 *
 * Programs: $EXPENSES_BIN and $EXPENSES_CHROMIUM_HOST, else those of build/e2e (the release build
 * that WebKitWebDriver may drive; the release preset's program refuses automation), else of
 * build/dev. expenses-cmd (for making the file) comes from the same build folder. The Chromium
 * host is built only with the tests on:
 *   cmake --preset e2e -DEXPENSES_BUILD_TESTS=ON
 *   cmake --build --preset e2e -j2 --target parvella-expenses expenses-chromium-host expenses-cmd
 */
const fs = require('node:fs');
const path = require('node:path');
const { makeData, median, ensureDisplay } = require('./data');

const ROOT = path.resolve(__dirname, '..');
const ROUNDS = Number(process.env.ROUNDS || 5);
const BOUND_MS = 120000;
const TARGET_MS = 100;

const args = process.argv.slice(2);
let ENGINES = ['webkitgtk', 'chromium'];
const sizeArgs = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--engines') ENGINES = args[++i].split(',');
  else if (Number(args[i])) sizeArgs.push(Number(args[i]));
  else throw new Error(`unknown argument ${args[i]}`);
}
const SIZES = sizeArgs.length ? sizeArgs : [10000, 100000];

const ms = (x) => (x === null || x === undefined ? '—' : x < 10 ? x.toFixed(1) : x.toFixed(0));

// The build: the release one drivable by the tests if there is one, else the dev one.
function pickBuild() {
  for (const preset of ['e2e', 'dev']) {
    const dir = path.join(ROOT, 'build', preset);
    if (fs.existsSync(path.join(dir, 'app', 'parvella-expenses'))) return dir;
  }
  return path.join(ROOT, 'build', 'dev');
}

function buildType(binary) {
  try {
    const cache = fs.readFileSync(path.join(path.dirname(path.dirname(binary)), 'CMakeCache.txt'), 'utf8');
    return (/^CMAKE_BUILD_TYPE:\w+=(.*)$/m.exec(cache) || [])[1] || 'unknown';
  } catch {
    return 'unknown';
  }
}

// One `list_expenses` call from the page, from the call to the value in hand.
const LIST_CALL = `const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  window.__PARVELLA__.invoke('list_expenses').then((v) => done({ t: performance.now() - t0, n: v.length }),
    (e) => done({ error: String(e) }));`;

// Clicks what `selector` finds and waits for the redraw described above.
const ACTION = `const done = arguments[arguments.length - 1];
  const [selector, toastText, bound] = arguments;
  const list = document.getElementById('itemList');
  const main = document.getElementById('mainArea');
  const toast = document.getElementById('toast');
  const button = document.querySelector(selector);
  if (!button) { done({ error: 'nothing to click: ' + selector }); return; }
  // The toast's Undo works only while the toast shows.
  if (toast.contains(button) && !toast.classList.contains('show')) { done({ error: 'the toast is gone' }); return; }
  let listChanged = false, mainChanged = false, toastShown = false, tScript = null, finished = false;
  const finish = (r) => { if (finished) return; finished = true; observer.disconnect(); clearTimeout(timer); done(r); };
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (list.contains(r.target)) listChanged = true;
      if (main.contains(r.target)) mainChanged = true;
      if (toast.contains(r.target) && toast.textContent.trim() === toastText) toastShown = true;
    }
    if (tScript !== null || !listChanged || !mainChanged || !toastShown) return;
    tScript = performance.now();
    requestAnimationFrame(() => {
      list.getBoundingClientRect(); main.getBoundingClientRect();
      void (list.scrollHeight + main.scrollHeight + document.body.offsetHeight);
      const t1 = performance.now();
      finish({ t: t1 - t0, script: tScript - t0, at: t1, n: typeof expenses !== 'undefined' ? expenses.length : null });
    });
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  const timer = setTimeout(() => finish({ error: 'no redraw within ' + bound + ' ms (list ' + listChanged +
    ', summary ' + mainChanged + ', toast "' + toast.textContent.trim() + '")' }), bound);
  window.confirm = () => true; // "Delete this expense?": yes
  const t0 = performance.now();
  button.click();`;

// Waits, in the page, until `selector` finds something, then for two animation frames.
const READY = `const done = arguments[arguments.length - 1];
  const [selector, bound] = arguments;
  const end = performance.now() + bound;
  const look = () => {
    if (document.querySelector(selector)) return requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    if (performance.now() > end) return done(false);
    setTimeout(look, 20);
  };
  look();`;

async function ready(app, selector) {
  if (!(await app.driver.executeAsyncScript(READY, selector, BOUND_MS))) throw new Error(`no ${selector} in the page`);
}

async function act(app, selector, toastText, want) {
  const r = await app.driver.executeAsyncScript(ACTION, selector, toastText, BOUND_MS);
  if (process.env.TRACE) console.error(`\n    ${selector}: ${JSON.stringify(r)} (now ${await app.script('return performance.now()')})`);
  if (r.error) throw new Error(r.error);
  if (r.n !== null && r.n !== want) throw new Error(`the page holds ${r.n} expenses after it, not ${want}`);
  return r;
}

async function benchOne(engineName, count, db, binary) {
  const harness = require('../tests/e2e/harness');
  harness.useEngine(engineName === 'chromium' ? require('../tests/chromium/engine') : null);
  const dataHome = harness.makeDataHome();
  fs.mkdirSync(harness.dataFolder(dataHome), { recursive: true });
  fs.copyFileSync(db, path.join(harness.dataFolder(dataHome), 'expenses.db'));
  const app = await harness.startApp(binary ? { dataHome, binary } : { dataHome });
  const times = { list: [], save: [], delete: [], undo: [] };
  const script = { save: [], delete: [], undo: [] };
  try {
    await app.driver.manage().setTimeouts({ script: BOUND_MS + 30000 });
    await ready(app, '#itemList .item');
    // The day's automatic backup of the fresh folder runs beside the page at first: not during
    // the measurements.
    await harness.until('the automatic backup to finish', async () => {
      const r = await app.invoke('backup_status');
      if (!r.ok) throw new Error(`backup_status: ${r.error}`);
      return !r.value.running;
    }, BOUND_MS, 100);
    let n = count;
    for (let round = 0; round <= ROUNDS; round++) {
      const keep = (name, r) => { if (round) { times[name].push(r.t); if (script[name]) script[name].push(r.script); } };
      const l = await app.driver.executeAsyncScript(LIST_CALL);
      if (l.error) throw new Error(l.error);
      if (l.n !== n) throw new Error(`list_expenses answered ${l.n} expenses, not ${n}`);
      keep('list', l);

      await app.script('newExpense()');
      await ready(app, '#fAmount');
      await app.script(`el('fAmount').value = '12.34'; el('fVendor').value = 'Bench vendor ${round}';
        el('fCat').value = 'Category 1';`);
      keep('save', await act(app, '.form-actions .btn-primary', 'Expense saved', ++n));
      await ready(app, '#itemList .item');

      // A plain notice's timer hides whatever toast shows when it runs out, Undo's too: the
      // save's notice goes before the delete (and the restore's before the next save, below), so
      // that no such timer is left pending when Undo is on offer.
      await ready(app, '#toast:not(.show)');
      await app.script(`document.querySelector('#itemList .item').click()`);
      await ready(app, '#mainArea .btn-danger');
      keep('delete', await act(app, '#mainArea .btn-danger', 'Deleted', --n));
      await ready(app, '#toast .toast__action');
      keep('undo', await act(app, '#toast .toast__action', 'Expense restored', ++n));
      await ready(app, '#itemList .item');
      await ready(app, '#toast:not(.show)');
    }
  } finally {
    await app.quit();
  }
  const med = {};
  for (const k of Object.keys(times)) med[k] = median(times[k]);
  const medScript = {};
  for (const k of Object.keys(script)) medScript[k] = median(script[k]);
  return { engine: engineName, count, med, medScript };
}

async function main() {
  const build = pickBuild();
  const appBin = path.resolve(process.env.EXPENSES_BIN || path.join(build, 'app', 'parvella-expenses'));
  const hostBin = path.resolve(process.env.EXPENSES_CHROMIUM_HOST || path.join(build, 'app', 'expenses-chromium-host'));
  // Read by the harness and the Chromium engine when they load.
  process.env.EXPENSES_BIN = appBin;
  process.env.EXPENSES_CHROMIUM_HOST = hostBin;
  const cmd = path.join(path.dirname(path.dirname(appBin)), 'cmd', 'expenses-cmd');
  const needed = [cmd, ENGINES.includes('webkitgtk') && appBin, ENGINES.includes('chromium') && hostBin];
  for (const f of needed.filter(Boolean)) if (!fs.existsSync(f)) throw new Error(`missing ${f}: build it first`);
  const xvfb = await ensureDisplay();
  try {
    console.log(`build:    ${path.dirname(path.dirname(appBin))} (${buildType(appBin)})`);
    if (ENGINES.includes('webkitgtk')) console.log(`window:   ${appBin}`);
    if (ENGINES.includes('chromium')) console.log(`chromium: ${hostBin}`);
    console.log(`${ROUNDS} rounds after one warm-up; medians\n`);
    const { makeDataHome } = require('../tests/e2e/harness');
    const files = new Map();
    const results = [];
    const peer = process.env.PEER_BUILD ? path.resolve(process.env.PEER_BUILD) : null;
    if (peer) console.log(`peer:     ${peer}`);
    const line = (r) => `list ${ms(r.med.list)} ms, save ${ms(r.med.save)}, delete ${ms(r.med.delete)}, undo ${ms(r.med.undo)}`;
    for (const engine of ENGINES) {
      for (const n of SIZES) {
        if (!files.has(n)) files.set(n, makeData(makeDataHome(), cmd, n));
        process.stdout.write(`  ${engine}, ${n} expenses ... `);
        const r = await benchOne(engine, n, files.get(n));
        console.log(line(r));
        if (peer) {
          process.stdout.write(`  ${engine}, ${n} expenses, peer ... `);
          const bin = path.join(peer, 'app', engine === 'chromium' ? 'expenses-chromium-host' : 'parvella-expenses');
          r.peer = await benchOne(engine, n, files.get(n), bin);
          console.log(line(r.peer));
        }
        results.push(r);
      }
    }
    console.log('\nengine | expenses | action | click → redrawn (ms) | of it, until the redraw ran | list_expenses call (ms)' +
      ' | action ÷ list call | action ÷ 100 ms' + (peer ? ' | peer: action (ms) | peer: list call (ms) | action ÷ peer action' : ''));
    for (const r of results) {
      for (const a of ['save', 'delete', 'undo']) {
        const cells = [r.engine, r.count, a, ms(r.med[a]), ms(r.medScript[a]), ms(r.med.list),
          `${(r.med[a] / r.med.list).toFixed(2)}×`, `${(r.med[a] / TARGET_MS).toFixed(2)}×`];
        if (r.peer) cells.push(ms(r.peer.med[a]), ms(r.peer.med.list), `${(r.med[a] / r.peer.med[a]).toFixed(2)}×`);
        console.log(cells.join(' | '));
      }
    }
  } finally {
    if (xvfb) xvfb.kill();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
