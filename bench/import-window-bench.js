#!/usr/bin/env node
'use strict';
/*
 * A bank file of LINES lines (default 100,000) imported the whole way, as the page does it, on the
 * real host: preview_import (the open dialog answered with the file), the default selection (money
 * out, not duplicate, readable), import_expenses of all of it (its backup first, then one
 * transaction), then the list read again. The host's peak memory is its VmHWM at the end.
 *
 * Beside it, in the same rounds, the peer: the sqlite3 shell's own `.import` of the same file into
 * an empty table (read, split, insert, no checks, no dates or amounts understood), the floor of
 * getting these bytes into SQLite; and its peak memory under /usr/bin/time.
 *
 * Runs in headless Chromium on the loopback test host (tests/chromium/engine.js), so it needs no X.
 *
 *   node bench/import-window-bench.js                       LINES=100000 ROUNDS=3
 *   EXPENSES_CHROMIUM_HOST=build/e2e/app/expenses-chromium-host node bench/import-window-bench.js
 *
 * A release build is what to measure: cmake --preset e2e -DEXPENSES_BUILD_TESTS=ON &&
 * cmake --build --preset e2e --target expenses-chromium-host.
 */
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { startApp, HOST_BIN } = require('../tests/chromium/engine');

const LINES = Number(process.env.LINES || 100000);
const ROUNDS = Number(process.env.ROUNDS || 3);

// A German bank export: semicolons, DD.MM.YYYY, 1.234,56, a tenth money in, quoted purposes
// holding the separator, one line in 200 a repeat of the line before.
function bankFile(file) {
  const vendors = ['REWE Markt GmbH', 'Deutsche Bahn', 'Stadtwerke München', 'Amazon EU S.a.r.l.', 'Bürobedarf Müller',
    'Telekom Deutschland', 'Shell Station 1234', 'Kunde AG', 'Miete Büro', 'Finanzamt'];
  // xorshift32: exact in 32-bit integers, so every line differs as in a real statement.
  let seed = 12345;
  const rand = () => {
    seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5;
    return (seed >>> 0) % 2147483647;
  };
  const out = ['Buchungstag;Valuta;Auftraggeber/Empfänger;Verwendungszweck;Betrag;Währung'];
  let line = '';
  for (let i = 1; i <= LINES; i++) {
    if (i % 200 !== 0) {
      const h = rand();
      const d = String(1 + (h % 28)).padStart(2, '0');
      const m = String(1 + (Math.floor(h / 28) % 12)).padStart(2, '0');
      const y = 2019 + (Math.floor(h / 336) % 6);
      const cents = 99 + (Math.floor(h / 7) % 250000);
      const euros = Math.floor(cents / 100);
      const whole = euros >= 1000 ? `${Math.floor(euros / 1000)}.${String(euros % 1000).padStart(3, '0')}` : String(euros);
      const sign = Math.floor(h / 3) % 10 === 0 ? '' : '-';
      const purpose = h % 4 === 0 ? `"Rechnung ${h % 100000}; Kunde ${h % 977}"` : `SEPA-Lastschrift ${h % 1000000}`;
      line = `${d}.${m}.${y};${d}.${m}.${y};${vendors[Math.floor(h / 11) % 10]};${purpose};` +
        `${sign}${whole},${String(cents % 100).padStart(2, '0')};EUR`;
    }
    out.push(line);
  }
  fs.writeFileSync(file, out.join('\r\n') + '\r\n');
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor((s.length - 1) / 2)];
}

function peakKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number((/VmHWM:\s+(\d+) kB/.exec(status) || [])[1]);
}

// The whole import as the page makes it, timed in the page.
const IMPORT_IN_PAGE = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const t0 = performance.now();
    const preview = await DB.previewImport({});
    const t1 = performance.now();
    const chosen = preview.rows.filter((r) => r.expense && !r.error && !r.duplicate && !r.income).map((r) => r.expense);
    const t2 = performance.now();
    const written = await DB.importExpenses(chosen);
    const t3 = performance.now();
    const list = await DB.listExpenses();
    const t4 = performance.now();
    return { rows: preview.rows.length, written, listed: list.length,
      preview: t1 - t0, select: t2 - t1, write: t3 - t2, reload: t4 - t3, total: t4 - t0 };
  })().then(done, (e) => done({ error: String(e) }));`;

async function oursOnce(csv) {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'import-window-bench-'));
  const app = await startApp({ dataHome, env: { EXPENSES_LOOPBACK_OPEN_PATH: csv } });
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    const r = await app.driver.executeAsyncScript(IMPORT_IN_PAGE);
    if (r.error) throw new Error(r.error);
    return Object.assign(r, { peakMiB: peakKiB(app.pid) / 1024 });
  } finally {
    await app.quit();
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
}

function peerOnce(csv) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'import-window-peer-'));
  try {
    const db = path.join(dir, 'peer.db');
    const t0 = process.hrtime.bigint();
    const run = spawnSync('/usr/bin/time', ['-f', 'rss %M', 'sqlite3', db, '.mode csv', '.separator ;', `.import ${csv} t`],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (run.status !== 0) throw new Error(String(run.stderr));
    const err = String(run.stderr);
    const rows = Number(execFileSync('sqlite3', [db, 'SELECT count(*) FROM t']).toString().trim());
    return { total: ms, rows, peakMiB: Number((/rss (\d+)/.exec(err) || [])[1]) / 1024 };
  } catch (e) {
    return { total: NaN, rows: 0, peakMiB: NaN, error: String(e) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'import-window-file-'));
  const csv = path.join(work, 'bank.csv');
  bankFile(csv);
  console.log(`host: ${process.env.EXPENSES_CHROMIUM_HOST || HOST_BIN}`);
  console.log(`file: ${LINES} lines, ${fs.statSync(csv).size} bytes; ${ROUNDS} rounds, ours and the peer alternating`);
  const ours = [];
  const peer = [];
  try {
    for (let i = 0; i < ROUNDS; i++) {
      const o = await oursOnce(csv);
      const p = peerOnce(csv);
      ours.push(o);
      peer.push(p);
      console.log(`round ${i + 1}: ours ${o.total.toFixed(0)} ms (preview ${o.preview.toFixed(0)}, write ${o.write.toFixed(0)}` +
        ` of ${o.written}, reload ${o.reload.toFixed(0)} of ${o.listed}), peak ${o.peakMiB.toFixed(0)} MiB;` +
        ` sqlite3 .import ${p.total.toFixed(0)} ms of ${p.rows} rows, peak ${p.peakMiB.toFixed(0)} MiB`);
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  const m = (list, key) => median(list.map((x) => x[key]));
  const o = { total: m(ours, 'total'), preview: m(ours, 'preview'), write: m(ours, 'write'), reload: m(ours, 'reload'),
    peak: m(ours, 'peakMiB') };
  const p = { total: m(peer, 'total'), peak: m(peer, 'peakMiB') };
  console.log(`median: ours ${o.total.toFixed(0)} ms (preview ${o.preview.toFixed(0)}, write ${o.write.toFixed(0)},` +
    ` reload ${o.reload.toFixed(0)}), peak ${o.peak.toFixed(0)} MiB | sqlite3 .import ${p.total.toFixed(0)} ms,` +
    ` peak ${p.peak.toFixed(0)} MiB | ratio time ${(o.total / p.total).toFixed(2)}x, memory ${(o.peak / p.peak).toFixed(2)}x`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
