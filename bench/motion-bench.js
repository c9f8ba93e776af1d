#!/usr/bin/env node
'use strict';
/*
 * Motion in the real window, to compare two builds or two settings: scrolling the list of
 * 100,000 expenses (one step per frame) and the sidebar's slide in a narrow window. For each,
 * the page's own frame times (requestAnimationFrame): the median and the slowest frame, and
 * how many frames took longer than two refreshes (25 ms) — what a person sees as a stutter;
 * for the slide, also how many distinct positions it was drawn in.
 *
 *   node bench/motion-bench.js [ROWS]
 *
 * EXPENSES_BIN (built with automation, presets dev or e2e; default build/dev/app/parvella-expenses)
 * PEER_BIN, PEER_ENV=NAME=VALUE[,...], EXPENSES_ENV    a second program measured alike, in
 *                                                        alternating rounds
 */
const path = require('node:path');
const { makeData, median, ensureDisplay } = require('./data');

const ROOT = path.resolve(__dirname, '..');
const ROWS = Number(process.argv[2] || 100000);
const ROUNDS = 3;

function envList(text) {
  const env = {};
  for (const pair of (text || '').split(',').filter(Boolean)) {
    const eq = pair.indexOf('=');
    env[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  return env;
}

function inPage(app, body) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async () => { ${body} })().then(done, (e) => done({ error: String(e && e.stack || e) }));`);
}

const FRAME = 'const frame = () => new Promise((r) => requestAnimationFrame(r));';

const SCROLL = `${FRAME}
  document.getElementById('periodFilter').value = 'all';
  render();
  const list = document.getElementById('itemList');
  await frame(); await frame();
  const times = [];
  for (let i = 0; i < 180; i++) {
    list.scrollTop += 37;
    times.push(await frame());
  }
  return { times };`;

const SLIDE = `${FRAME}
  const bar = document.getElementById('sidebar');
  const times = [], lefts = [];
  for (let i = 0; i < 6; i++) {
    await frame(); await frame();
    toggleSidebar();
    const end = performance.now() + 400;
    while (performance.now() < end) {
      times.push(await frame());
      lefts.push(Math.round(bar.getBoundingClientRect().left));
    }
  }
  return { times, positions: new Set(lefts).size / 6 };`;

function frames(times) {
  const d = times.slice(1).map((t, i) => t - times[i]);
  return { median: median(d), slowest: Math.max(...d), stutters: d.filter((x) => x > 25).length, count: d.length };
}

async function measure(harness, program, dataHome) {
  const app = await harness.startApp({ dataHome, binary: program.bin, env: program.env });
  try {
    await app.waitForPage();
    await harness.until('the list', async () => (await app.script('return expenses.length')) === ROWS, 60000);
    const scroll = await inPage(app, SCROLL);
    await app.driver.manage().window().setRect({ width: 700, height: 720 });
    await harness.until('the narrow layout', async () => (await app.script('return innerWidth')) <= 768);
    const slide = await inPage(app, SLIDE);
    if (scroll.error || slide.error) throw new Error(scroll.error || slide.error);
    return { scroll: frames(scroll.times), slide: { ...frames(slide.times), positions: slide.positions } };
  } finally {
    await app.quit();
  }
}

async function main() {
  const xvfb = await ensureDisplay();
  const bin = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'dev', 'app', 'parvella-expenses'));
  process.env.EXPENSES_BIN = bin;
  const harness = require('../tests/e2e/harness');
  const programs = [{ name: 'program', bin, env: envList(process.env.EXPENSES_ENV) }];
  if (process.env.PEER_BIN) programs.push({ name: 'peer', bin: path.resolve(process.env.PEER_BIN), env: envList(process.env.PEER_ENV) });
  const cmd = path.join(path.dirname(bin), '..', 'cmd', 'expenses-cmd');
  const dataHome = harness.makeDataHome();
  makeData(dataHome, cmd, ROWS);
  const results = Object.fromEntries(programs.map((p) => [p.name, []]));
  try {
    for (let r = 0; r < ROUNDS; r++) {
      for (const p of r % 2 ? [...programs].reverse() : programs) results[p.name].push(await measure(harness, p, dataHome));
    }
  } finally {
    if (xvfb) xvfb.kill();
  }
  const f = (x) => x.toFixed(1);
  for (const [name, runs] of Object.entries(results)) {
    const m = (part, key) => median(runs.map((x) => x[part][key]));
    console.log(`${name}: scroll ${ROWS} rows: frame median ${f(m('scroll', 'median'))} ms, slowest ${f(m('scroll', 'slowest'))} ms, `
      + `stutters ${m('scroll', 'stutters')}/${m('scroll', 'count')}; sidebar slide: frame median ${f(m('slide', 'median'))} ms, `
      + `slowest ${f(m('slide', 'slowest'))} ms, stutters ${m('slide', 'stutters')}/${m('slide', 'count')}, `
      + `positions drawn per slide ${f(m('slide', 'positions'))}   (medians of ${runs.length} runs)`);
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
