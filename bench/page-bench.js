#!/usr/bin/env node
'use strict';
/*
 * Page benchmark in the real window: for files of 1,000, 10,000 and 100,000 expenses, the time
 * from start to the summary drawn and the time of one list redraw after a keystroke in the
 * search box (layout included), measured in the page with performance.now() and read back over
 * WebDriver. Side by side, the peer: the same keystroke drawing every matching row into the
 * list, as a list without windowing would (only up to 10,000 rows; beyond that one redraw takes
 * minutes).
 *
 *   node bench/page-bench.js [sizes...]      e.g. node bench/page-bench.js 1000 10000
 *
 * Program: $EXPENSES_BIN, else build/dev/app/parvella-expenses (as the e2e tests), built with
 * automation on (presets dev or e2e); expenses-cmd is taken from the same build folder. Runs
 * under $DISPLAY, or under its own Xvfb when there is none.
 */
const fs = require('node:fs');
const path = require('node:path');
const { makeData, median, ensureDisplay } = require('./data');

const ROOT = path.resolve(__dirname, '..');
const sizes = process.argv.slice(2).map(Number).filter(Boolean);
const SIZES = sizes.length ? sizes : [1000, 10000, 100000];
const PEER_LIMIT = 10000;
const KEYS = 'shell'; // typed one key at a time, then erased one at a time
const RERUNS = 5;

const ms = (x) => (x === null || x === undefined ? '—' : x < 10 ? x.toFixed(2) : x.toFixed(0));

// Runs an async function body in the page and returns its result.
function inPage(app, body) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async () => { ${body} })().then(done, (e) => done({ error: String(e && e.stack || e) }));`);
}

const MEASURE = `
  const layout = () => document.documentElement.getBoundingClientRect().height + document.getElementById('itemList').scrollHeight;
  const box = document.getElementById('searchInput');
  document.getElementById('periodFilter').value = 'all';
  box.value = '';
  render(); layout();
  const keys = ${JSON.stringify(KEYS)};
  const texts = [];
  for (let i = 1; i <= keys.length; i++) texts.push(keys.slice(0, i));
  for (let i = keys.length - 1; i >= 0; i--) texts.push(keys.slice(0, i));
  const windowed = [], peer = [], filterOnly = [], rows = [];
  for (const text of texts) {
    box.value = text;
    const t0 = performance.now();
    box.dispatchEvent(new Event('input'));
    layout();
    windowed.push(performance.now() - t0);
    const f0 = performance.now();
    const list = filtered();
    filterOnly.push(performance.now() - f0);
    rows.push(list.length);
    if (PEER) {
      // The same keystroke drawing every row into the list.
      const p0 = performance.now();
      const all = filtered();
      let html = '';
      for (const e of all) html += itemHtml(e);
      document.getElementById('itemList').innerHTML = html;
      layout();
      peer.push(performance.now() - p0);
      render(); layout();
    }
  }
  return { windowed, peer, filterOnly, rows };`;

const START = `
  // The start path again (business, list, categories, list, summary) with its layout.
  const runs = [];
  const parts = [];
  for (let i = 0; i < ${RERUNS}; i++) {
    expenses = [];
    const t0 = performance.now();
    await init(askFirstCalls());
    document.documentElement.getBoundingClientRect();
    document.querySelector('.stat__n').getBoundingClientRect();
    runs.push(performance.now() - t0);
  }
  // Where the time goes.
  const b0 = performance.now(); const list = await DB.listExpenses(); const b1 = performance.now();
  // The page's own share of the bridge: parsing the answer.
  const json = JSON.stringify(list);
  const j0 = performance.now(); JSON.parse(json); const j1 = performance.now();
  expenses = list;
  const c0 = performance.now(); refreshCats(); const c1 = performance.now();
  render(); document.getElementById('itemList').getBoundingClientRect(); const c2 = performance.now();
  showSummary(); document.getElementById('mainArea').getBoundingClientRect(); const c3 = performance.now();
  const nav = performance.getEntriesByType('navigation')[0];
  return { runs, bridge: b1 - b0, parse: j1 - j0, mb: json.length / 1e6, cats: c1 - c0, list: c2 - c1, summary: c3 - c2,
           toScripts: nav ? nav.domInteractive : null };`;

async function benchSize(count, cmdBin) {
  const { startApp, makeDataHome } = require('../tests/e2e/harness');
  const dataHome = makeDataHome();
  makeData(dataHome, cmdBin, count);
  const app = await startApp({ dataHome, env: { LANG: 'en_US.UTF-8' } });
  try {
    // Cold start: the first load, polled until the summary shows the data. The poll's own
    // latency makes this an upper bound.
    let cold = null;
    for (let i = 0; i < 600 && cold === null; i++) {
      cold = await app.script(`return expenses.length === ${count} && document.querySelector('.stat__n') &&
        document.querySelector('.stat__n').getBoundingClientRect().width > 0 ? performance.now() : null`);
      if (cold === null) await new Promise((r) => setTimeout(r, 20));
    }
    await app.driver.manage().setTimeouts({ script: 600000 });
    const start = await inPage(app, START);
    if (start.error) throw new Error(start.error);
    const keys = await inPage(app, `const PEER = ${count <= PEER_LIMIT};` + MEASURE);
    if (keys.error) throw new Error(keys.error);
    return { count, cold, start, keys };
  } finally {
    await app.quit();
  }
}

async function main() {
  const appBin = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'dev', 'app', 'parvella-expenses'));
  process.env.EXPENSES_BIN = appBin;
  const cmdBin = path.join(path.dirname(path.dirname(appBin)), 'cmd', 'expenses-cmd');
  for (const f of [appBin, cmdBin]) if (!fs.existsSync(f)) throw new Error(`missing ${f}: build it first`);
  const xvfb = await ensureDisplay();
  try {
    console.log(`program: ${appBin}`);
    console.log(`keystrokes: "${KEYS}" typed then erased (${KEYS.length * 2} redraws); start path re-run ${RERUNS} times\n`);
    const results = [];
    for (const n of SIZES) {
      process.stdout.write(`  ${n} expenses ... `);
      const r = await benchSize(n, cmdBin);
      results.push(r);
      console.log('done');
    }
    console.log('\nStart to summary drawn (ms)');
    console.log('expenses | cold, polled | to scripts | start path: first / median | bridge list (JSON.parse, MB) | categories | list | summary');
    for (const { count, cold, start } of results) {
      console.log([count, ms(cold), ms(start.toScripts), `${ms(start.runs[0])} / ${ms(median(start.runs))}`,
        `${ms(start.bridge)} (${ms(start.parse)}, ${start.mb.toFixed(1)})`, ms(start.cats), ms(start.list), ms(start.summary)].join(' | '));
    }
    console.log('\nOne keystroke in the search box: render with layout (ms)');
    console.log('expenses | windowed median / max | filter alone median | every row drawn (peer) median | peer ÷ windowed');
    for (const { count, keys } of results) {
      const w = median(keys.windowed);
      const p = keys.peer.length ? median(keys.peer) : null;
      console.log([count, `${ms(w)} / ${ms(Math.max(...keys.windowed))}`, ms(median(keys.filterOnly)),
        p === null ? `— (over ${PEER_LIMIT} rows)` : ms(p), p === null ? '—' : `${(p / w).toFixed(0)}×`].join(' | '));
    }
  } finally {
    if (xvfb) xvfb.kill();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
