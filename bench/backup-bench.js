#!/usr/bin/env node
'use strict';
/*
 * Backups of a file of 100,000 expenses, side by side with peers in alternating rounds:
 *
 * 1. The copy itself: `expenses-cmd FILE create_backup` (online backup into backups/, the copy's
 *    quick_check, flush, rename, prune; process start and file open included) beside the sqlite3
 *    shell's own online backup of the same file (`.backup`, no check, no flush) and the same
 *    followed by `PRAGMA quick_check` on the copy; given PEER_CMD (another build's expenses-cmd),
 *    that too on a copy of the file.
 * 2. The window while a backup runs (needs a build with automation, e.g. the dev preset):
 *    a. start to the drawn summary and list, with the day's automatic backup due (it then runs
 *       on its own thread beside the start) and with it already made: the window must not wait;
 *    b. one keystroke in the search box to the frame that shows it, and one bridge call
 *       (get_business), while copies of the same file are made back to back beside the window,
 *       and without. The automatic backup of this file is over long before a start has drawn
 *       its page, so the copies beside the window are made by the sqlite3 shell: the same online
 *       backup API reading the same file one step at a time, then quick_check on the copy, as
 *       the program's copy thread does (expenses-cmd would also write to the file as it opens
 *       it, as the program does at start, which the copy thread never does).
 *
 *   node bench/backup-bench.js [--core-only]          ROWS=100000 ROUNDS=9
 *   EXPENSES_BIN=build/dev/app/parvella-expenses PEER_CMD=/tmp/old/cmd/expenses-cmd node bench/backup-bench.js
 *
 * expenses-cmd is taken from the build folder of $EXPENSES_BIN (EXPENSES_CMD overrides it, say
 * a release build's). Runs under $DISPLAY, or under its own Xvfb.
 */
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { makeData, median, ensureDisplay } = require('./data');

const ROOT = path.resolve(__dirname, '..');
const ROWS = Number(process.env.ROWS || 100000);
const ROUNDS = Number(process.env.ROUNDS || 9);
const CORE_ONLY = process.argv.includes('--core-only');
const KEYS = 'shell'; // typed one key at a time, then erased

const ms = (x) => (x === null || x === undefined || Number.isNaN(x) ? '—' : x < 10 ? x.toFixed(1) : x.toFixed(0));
const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
const pad2 = (n) => String(n).padStart(2, '0');
const today = () => { const d = new Date(); return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`; };

function timed(cmd, args) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

function emptyFolder(folder) {
  fs.rmSync(folder, { recursive: true, force: true });
}

// 1. The copy alone.
function benchCopy(cmd, peerCmd, db, work) {
  const backups = path.join(path.dirname(db), 'backups');
  const shellCopy = path.join(work, 'shell-copy.db');
  let peerDb = null;
  if (peerCmd) {
    fs.mkdirSync(path.join(work, 'peer'), { recursive: true });
    peerDb = path.join(work, 'peer', 'expenses.db');
    fs.copyFileSync(db, peerDb);
  }
  const sides = {
    'expenses-cmd create_backup': () => { emptyFolder(backups); return timed(cmd, [db, 'create_backup']); },
    'sqlite3 .backup': () => { fs.rmSync(shellCopy, { force: true }); return timed('sqlite3', [db, `.backup '${shellCopy}'`]); },
    'sqlite3 .backup + quick_check': () => {
      fs.rmSync(shellCopy, { force: true });
      return timed('sqlite3', [db, `.backup '${shellCopy}'`]) + timed('sqlite3', [shellCopy, 'PRAGMA quick_check']);
    },
  };
  if (peerCmd) {
    sides['peer create_backup'] = () => { emptyFolder(path.join(work, 'peer', 'backups')); return timed(peerCmd, [peerDb, 'create_backup']); };
  }
  const names = Object.keys(sides);
  const times = Object.fromEntries(names.map((n) => [n, []]));
  // Round 0 warms the page cache and is not counted; the order turns each round.
  for (let round = 0; round <= ROUNDS; round++) {
    for (let i = 0; i < names.length; i++) {
      const name = names[(i + round) % names.length];
      const t = sides[name]();
      if (round) times[name].push(t);
    }
  }
  const listed = JSON.parse(spawnSync(cmd, [db, 'list_backups'], { encoding: 'utf8' }).stdout);
  return { names, times, copy: listed[0] };
}

// In the page: one keystroke to the second frame after it (the frame that shows it), KEYS typed
// then erased, and as many bridge calls.
const KEYSTROKES = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const box = document.getElementById('searchInput');
    document.getElementById('periodFilter').value = 'all';
    box.value = '';
    render();
    await frame();
    const keys = ${JSON.stringify(KEYS)};
    const texts = [];
    for (let i = 1; i <= keys.length; i++) texts.push(keys.slice(0, i));
    for (let i = keys.length - 1; i >= 0; i--) texts.push(keys.slice(0, i));
    const redraw = [], call = [];
    for (const text of texts) {
      box.value = text;
      const t0 = performance.now();
      box.dispatchEvent(new Event('input'));
      await frame();
      await frame();
      redraw.push(performance.now() - t0);
      const c0 = performance.now();
      await window.__PARVELLA__.invoke('get_business');
      call.push(performance.now() - c0);
    }
    return { redraw, call };
  })().then(done, (e) => done({ error: String(e && e.stack || e) }));`;

// A data home holding a copy of `db`, and, when `madeToday`, a backup of today already there.
function dataHomeWith(db, madeToday) {
  const { makeDataHome, dataFolder } = require('../tests/e2e/harness');
  const home = makeDataHome();
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  fs.copyFileSync(db, path.join(folder, 'expenses.db'));
  if (madeToday) {
    fs.mkdirSync(path.join(folder, 'backups'));
    fs.copyFileSync(db, path.join(folder, 'backups', `expenses-${today()}-000000.db`));
  }
  return { home, folder };
}

async function untilTrue(what, fn, boundMs = 120000) {
  const end = Date.now() + boundMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// 2a. Launch to the drawn list, with the day's backup due and not.
async function benchStart(db) {
  const { startApp } = require('../tests/e2e/harness');
  const times = { due: [], made: [] };
  let checked = false;
  for (let round = 0; round <= ROUNDS; round++) {
    const order = round % 2 ? ['made', 'due'] : ['due', 'made'];
    for (const side of order) {
      const { home, folder } = dataHomeWith(db, side === 'made');
      const t0 = process.hrtime.bigint();
      const app = await startApp({ dataHome: home });
      try {
        await untilTrue('the drawn list', () => app.script('return document.querySelectorAll(".item").length > 0 && ' +
          'document.querySelectorAll(".stat__n").length === 3'));
        const t = Number(process.hrtime.bigint() - t0) / 1e6;
        if (round) times[side].push(t);
        if (side === 'due' && !checked) {
          // The backup was made beside the start, and is whole.
          await untilTrue('the day\'s backup', async () => !(await app.invoke('backup_status')).value.running);
          const listed = (await app.invoke('list_backups')).value;
          if (listed.length !== 1 || listed[0].expenses !== ROWS) throw new Error(`unexpected backups: ${JSON.stringify(listed)}`);
          checked = true;
        }
      } finally {
        await app.quit();
      }
      fs.rmSync(path.dirname(folder), { recursive: true, force: true });
    }
  }
  return times;
}

// 2b. Keystrokes and bridge calls with backups running beside the window, and without.
async function benchTyping(db, work) {
  const { startApp } = require('../tests/e2e/harness');
  const { home, folder } = dataHomeWith(db, true);
  const live = path.join(folder, 'expenses.db');
  const app = await startApp({ dataHome: home });
  const out = { quiet: { redraw: [], call: [] }, busy: { redraw: [], call: [] }, copies: 0 };
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    await untilTrue('the drawn list', () => app.script('return document.querySelectorAll(".item").length > 0'));
    for (let round = 0; round <= ROUNDS; round++) {
      const order = round % 2 ? ['busy', 'quiet'] : ['quiet', 'busy'];
      for (const side of order) {
        let loop = null;
        let stopped = null;
        if (side === 'busy') {
          // Copies back to back until stopped; the first one is under way before typing starts.
          const copy = path.join(work, 'beside.db');
          loop = spawn('bash', ['-c', 'while :; do rm -f "$1"; sqlite3 "$0" ".backup \'$1\'" || exit 1; ' +
            'sqlite3 "$1" "PRAGMA quick_check" >/dev/null || exit 1; echo; done', live, copy],
            { stdio: ['ignore', 'pipe', 'inherit'], detached: true });
          stopped = new Promise((r) => loop.on('exit', r));
          loop.stdout.on('data', (d) => { out.copies += String(d).split('\n').length - 1; });
          await new Promise((r) => setTimeout(r, 30));
        }
        const r = await app.driver.executeAsyncScript(KEYSTROKES);
        // The whole group: a copy still being written must not outlive its round.
        if (loop) { process.kill(-loop.pid, 'SIGTERM'); await stopped; }
        if (r.error) throw new Error(r.error);
        if (round) { out[side].redraw.push(...r.redraw); out[side].call.push(...r.call); }
      }
    }
  } finally {
    await app.quit();
    fs.rmSync(path.dirname(folder), { recursive: true, force: true });
  }
  return out;
}

async function main() {
  const appBin = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'dev', 'app', 'parvella-expenses'));
  process.env.EXPENSES_BIN = appBin;
  const cmd = path.resolve(process.env.EXPENSES_CMD || path.join(path.dirname(path.dirname(appBin)), 'cmd', 'expenses-cmd'));
  const peerCmd = process.env.PEER_CMD ? path.resolve(process.env.PEER_CMD) : null;
  for (const f of [cmd, peerCmd, CORE_ONLY ? null : appBin].filter(Boolean)) {
    if (!fs.existsSync(f)) throw new Error(`missing ${f}: build it first`);
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'backup-bench-'));
  const xvfb = CORE_ONLY ? null : await ensureDisplay();
  try {
    const dataHome = path.join(work, 'home');
    const db = makeData(dataHome, cmd, ROWS);
    const mb = fs.statSync(db).size / 1e6;
    console.log(`expenses-cmd: ${cmd}${peerCmd ? `\npeer:         ${peerCmd}` : ''}`);
    console.log(`${ROWS} expenses, ${mb.toFixed(1)} MB; ${ROUNDS} alternating rounds after one warm-up; medians\n`);

    const copy = benchCopy(cmd, peerCmd, db, work);
    const base = median(copy.times['sqlite3 .backup']);
    console.log('1. One backup (ms, process start included)');
    console.log('side | median | best | ÷ sqlite3 .backup');
    for (const n of copy.names) {
      const t = copy.times[n];
      console.log(`${n} | ${ms(median(t))} | ${ms(Math.min(...t))} | ${ratio(median(t), base)}`);
    }
    if (peerCmd) {
      console.log(`peer ÷ this: ${ratio(median(copy.times['peer create_backup']), median(copy.times['expenses-cmd create_backup']))}`);
    }
    console.log(`the copy: ${copy.copy.name}, ${copy.copy.expenses} expenses, ${(copy.copy.size / 1e6).toFixed(1)} MB`);
    if (CORE_ONLY) return;

    const start = await benchStart(db);
    console.log('\n2a. Launch to the drawn summary and list (ms, through the driver)');
    console.log('day\'s backup | median | best');
    console.log(`due (runs beside the start) | ${ms(median(start.due))} | ${ms(Math.min(...start.due))}`);
    console.log(`already made | ${ms(median(start.made))} | ${ms(Math.min(...start.made))}`);
    console.log(`due ÷ made: ${ratio(median(start.due), median(start.made))}`);

    const typing = await benchTyping(db, work);
    console.log(`\n2b. In the window, ${KEYS.length * 2} keystrokes per round ("${KEYS}" typed and erased); ` +
      `${typing.copies} copies made beside it`);
    console.log('measure | without backups: median / p90 / max | with backups: median / p90 / max | with ÷ without (median)');
    for (const [label, key] of [['keystroke to the frame showing it', 'redraw'], ['bridge call get_business', 'call']]) {
      const q = typing.quiet[key];
      const b = typing.busy[key];
      console.log(`${label} | ${ms(median(q))} / ${ms(pct(q, 0.9))} / ${ms(Math.max(...q))} | ` +
        `${ms(median(b))} / ${ms(pct(b, 0.9))} / ${ms(Math.max(...b))} | ${ratio(median(b), median(q))}`);
    }
  } finally {
    if (xvfb) xvfb.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
