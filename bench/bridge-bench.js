#!/usr/bin/env node
'use strict';
/*
 * The command bridge with large answers, on files of 10,000 and 100,000 expenses, timed in the
 * page from the call to the value in hand, beside its peers in the same run, in alternating
 * rounds. Two calls: the whole list, as the page's first `list_expenses` of a start receives it
 * (`list_expenses_changes` asked with no version), and the reload with nothing changed, as every
 * later `list_expenses` is answered from the list the page holds. Beside them:
 *   - the core alone: expenses-cmd printing the same answer (process start and file open
 *     included), the host's own share of the whole list;
 *   - the page alone: JSON.parse of the same text, its share;
 *   - optionally another build of the program ($PEER_BIN, e.g. one built from an earlier
 *     commit), answering the same calls on a copy of the same file (a build without
 *     `list_expenses_changes` answers the whole list through `list_expenses`).
 * What is left of the whole list's call beyond the two shares is the trip between the
 * processes. Beside the times, the CPU time each process of the program spent per whole-list
 * call (from /proc), which a busy machine disturbs less than wall time.
 *
 *   node bench/bridge-bench.js [sizes...]     ROUNDS=12 by default
 *   PEER_BIN=/tmp/old/parvella-expenses EXPENSES_BIN=build/e2e/app/parvella-expenses \
 *     node bench/bridge-bench.js 100000
 *
 * Programs must be built with automation on (presets dev or e2e); expenses-cmd is taken from
 * the build folder of $EXPENSES_BIN. Runs under $DISPLAY, or under its own Xvfb.
 */
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { makeData, median, ensureDisplay } = require('./data');

const ROOT = path.resolve(__dirname, '..');
const sizes = process.argv.slice(2).map(Number).filter(Boolean);
const SIZES = sizes.length ? sizes : [10000, 100000];
const ROUNDS = Number(process.env.ROUNDS || 12);

const ms = (x) => (x === null || x === undefined ? '—' : x < 10 ? x.toFixed(1) : x.toFixed(0));

// The program and the web processes it started, by pid.
function processTree(pid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch { /* gone meanwhile */ }
  }
  const out = [];
  const walk = (p) => { out.push(p); for (const c of children.get(p) || []) walk(c); };
  walk(pid);
  return out;
}

// CPU milliseconds so far of each process, by role: the program itself, or WebKit's helpers.
function cpuByRole(pids, programPid) {
  const hz = 100; // USER_HZ on Linux
  const out = {};
  for (const p of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const name = p === programPid ? 'host' : stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const role = name === 'host' ? 'host' : /WebProces/.test(name) ? 'web' : /Network/.test(name) ? 'network' : null;
      if (role) out[role] = (out[role] || 0) + ((Number(f[11]) + Number(f[12])) * 1000) / hz;
    } catch { /* gone meanwhile */ }
  }
  return out;
}

// The whole list from the page, timed there: from the call until the value is in hand.
const WHOLE_CALL = `const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  const bridge = window.__PARVELLA__;
  bridge.invoke('list_expenses_changes', { since: null }).then((a) => a.full,
    (e) => /not found/.test(String(e)) ? bridge.invoke('list_expenses') : Promise.reject(e)).then((v) => {
    const t = performance.now() - t0;
    if (!window.__benchText) window.__benchText = JSON.stringify(v);
    done({ t, n: v.length });
  }).catch((e) => done({ error: String(e) }));`;

// A reload with nothing changed: list_expenses as the page calls it after an action.
const RELOAD_CALL = `const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  window.__PARVELLA__.invoke('list_expenses').then((v) => done({ t: performance.now() - t0, n: v.length }),
    (e) => done({ error: String(e) }));`;

const PARSE = `const t0 = performance.now(); JSON.parse(window.__benchText); return performance.now() - t0;`;

async function callOnce(app, call) {
  const pids = processTree(app.pid);
  const before = cpuByRole(pids, app.pid);
  const r = await app.driver.executeAsyncScript(call);
  const after = cpuByRole(pids, app.pid);
  if (r.error) throw new Error(r.error);
  const cpu = {};
  for (const k of Object.keys(after)) cpu[k] = after[k] - (before[k] || 0);
  return { t: r.t, n: r.n, cpu };
}

function coreOnce(cmd, db) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(cmd, [db, 'list_expenses'], { stdio: ['ignore', 'ignore', 'inherit'] });
  if (r.status !== 0) throw new Error('expenses-cmd failed');
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

async function benchSize(count, cmd, peerBin) {
  const { startApp, makeDataHome, dataFolder } = require('../tests/e2e/harness');
  const dataHome = makeDataHome();
  const db = makeData(dataHome, cmd, count);
  const programs = [{ name: 'this', app: await startApp({ dataHome }), times: [], reloads: [], cpu: [] }];
  if (peerBin) {
    const peerHome = makeDataHome();
    fs.mkdirSync(dataFolder(peerHome), { recursive: true });
    fs.copyFileSync(db, path.join(dataFolder(peerHome), 'expenses.db'));
    programs.push({ name: 'peer', app: await startApp({ dataHome: peerHome, binary: peerBin }), times: [], reloads: [], cpu: [] });
  }
  const core = [];
  const parse = [];
  let mb = 0;
  try {
    for (const p of programs) await p.app.driver.manage().setTimeouts({ script: 600000 });
    // Round 0 warms up every side and is not counted.
    for (let round = 0; round <= ROUNDS; round++) {
      const c = coreOnce(cmd, db);
      if (round) core.push(c);
      for (const p of programs) {
        const r = await callOnce(p.app, WHOLE_CALL);
        if (r.n !== count) throw new Error(`${p.name} answered ${r.n} expenses, not ${count}`);
        const reload = await callOnce(p.app, RELOAD_CALL);
        if (reload.n !== count) throw new Error(`${p.name} reloaded ${reload.n} expenses, not ${count}`);
        if (round) { p.times.push(r.t); p.reloads.push(reload.t); p.cpu.push(r.cpu); }
      }
      const pt = await programs[0].app.script(PARSE);
      if (round) parse.push(pt);
    }
    mb = (await programs[0].app.script('return window.__benchText.length')) / 1e6;
  } finally {
    for (const p of programs) await p.app.quit();
  }
  const cpuMedian = (p, role) => median(p.cpu.map((c) => c[role] || 0));
  return {
    count, mb, core: median(core), parse: median(parse),
    programs: programs.map((p) => ({
      name: p.name, t: median(p.times), reload: median(p.reloads), host: cpuMedian(p, 'host'), web: cpuMedian(p, 'web'),
    })),
  };
}

async function main() {
  const appBin = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'dev', 'app', 'parvella-expenses'));
  process.env.EXPENSES_BIN = appBin;
  const peerBin = process.env.PEER_BIN ? path.resolve(process.env.PEER_BIN) : null;
  const cmd = path.join(path.dirname(path.dirname(appBin)), 'cmd', 'expenses-cmd');
  for (const f of [appBin, cmd, peerBin].filter(Boolean)) if (!fs.existsSync(f)) throw new Error(`missing ${f}: build it first`);
  const xvfb = await ensureDisplay();
  try {
    console.log(`program: ${appBin}${peerBin ? `\npeer:    ${peerBin}` : ''}`);
    console.log(`the whole list and a reload, ${ROUNDS} alternating rounds after one warm-up; medians\n`);
    const results = [];
    for (const n of SIZES) {
      process.stdout.write(`  ${n} expenses ... `);
      results.push(await benchSize(n, cmd, peerBin));
      console.log('done');
    }
    console.log('\nexpenses | MB | whole list (ms) | reload (ms) | core alone: expenses-cmd | page alone: JSON.parse' +
      ' | whole ÷ core+parse | CPU per whole list: host / web process' +
      (peerBin ? ' | peer whole list | peer reload | peer ÷ this, whole | peer CPU host / web' : ''));
    for (const r of results) {
      const [me, peer] = r.programs;
      const row = [r.count, r.mb.toFixed(1), ms(me.t), ms(me.reload), ms(r.core), ms(r.parse),
        `${(me.t / (r.core + r.parse)).toFixed(2)}×`, `${ms(me.host)} / ${ms(me.web)}`];
      if (peer) row.push(ms(peer.t), ms(peer.reload), `${(peer.t / me.t).toFixed(2)}×`, `${ms(peer.host)} / ${ms(peer.web)}`);
      console.log(row.join(' | '));
    }
  } finally {
    if (xvfb) xvfb.kill();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
