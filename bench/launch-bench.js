'use strict';
// Start-up as a person sees it: from launching a program until its window shows its final
// picture, for this program beside HomeBank (Debian's `homebank`) opening the same expenses.
// Each start is launched as a desktop launches it (no driver), from a clean state (a fresh
// HOME and XDG folders holding only a copy of the data), under a private Xvfb of 1920 x 1080
// with no window manager, watched by bench/screen-watch.c: the final picture is the last
// change of the screen before it stood still (narrow strips changing not counted); "settled" is
// the moment from which the screen showed that final picture give or take a few tiles, so an
// overlay scrollbar that fades out a second later, in strips or not, does not count. The
// programs alternate within each round; round 1 only warms the caches, so the medians are of
// rounds 2 to N. Beside the times, each program's memory once its picture stood still: the
// proportional set sizes of all its processes (the web view's helpers too) added up.
//
//   node bench/launch-bench.js [--rounds N] [--sizes 0,10000,100000] [--minibrowser] [--floor]
//                              [--shots DIR] [--quiet MS] [--data DIR]
//
// EXPENSES_BIN   the program (default build/release/app/parvella-expenses)
// EXPENSES_CMD   expenses-cmd, makes the data file (default: next to the program's build)
// PEER_BIN       another build of the program (say of an earlier commit), run as a third program
// PEER_ENV, EXPENSES_ENV   extra environment for that program, as NAME=VALUE[,NAME=VALUE]
// SNAPSHOT_BIN   the build whose first picture --floor copies (default EXPENSES_BIN); WebKitWebDriver
//                must drive it (the e2e preset)
// --minibrowser  also WebKitGTK's MiniBrowser showing about:blank, for scale
// --floor        also bench/engine-floor.c: a window with a web view set up as ours, showing a
//                small static page; what it takes is the engine's share of our start-up; and
//                "snapshot", the same window showing a static copy of our own first picture on
//                that size (the page's document as its start drew it, with its styles, without
//                its scripts, bench/capture-first-view.js): what the picture itself costs the engine
// --shots DIR    keeps each program's final screen of the last round as DIR/<program>-<size>.ppm
// --quiet MS     how long the picture must stand still to be final (default 5000)
// --data DIR     the expense files as DIR/expenses-<size>.db: made there when missing, else used as
//                they are, so that runs apart (or bench/capture-first-view.js) see the same data.
//                Their dates count back from the day they were made: keep them to that day
// A start whose final picture differs from the one most starts of that program ended on (on a
// busy machine, a window still blank when the quiet period ran out) is left out and reported.
const { execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { median, startXvfb } = require('./data');
const { writeHomeBankFile } = require('./homebank-file');

const ROOT = path.resolve(__dirname, '..');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const APP_ID = 'com.parvella.expenses';

function options(argv) {
  const o = { rounds: 8, sizes: [10000, 100000], minibrowser: false, floor: false, shots: null, quiet: 5000, data: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--rounds') o.rounds = Number(argv[++i]);
    else if (a === '--sizes') o.sizes = argv[++i].split(',').map(Number);
    else if (a === '--minibrowser') o.minibrowser = true;
    else if (a === '--floor') o.floor = true;
    else if (a === '--shots') o.shots = path.resolve(argv[++i]);
    else if (a === '--quiet') o.quiet = Number(argv[++i]);
    else if (a === '--data') o.data = path.resolve(argv[++i]);
    else throw new Error(`unknown argument ${a}`);
  }
  if (!(o.rounds >= 2)) throw new Error('--rounds must be at least 2 (round 1 only warms up)');
  return o;
}

// Two final screens (each 64 x 64 tile's mean brightness) show the same picture when all but a
// few tiles agree within a few levels: a scrollbar still fading or a caret blinking touches only
// those, antialiasing hardly moves a mean, and a window still blank differs in most of its tiles.
const TILES_ALLOWED_TO_DIFFER = 12;
const LEVELS_ALLOWED = 6;
function tilesDiffering(a, b) {
  if (a.length !== b.length) return Infinity;
  let differ = 0;
  for (let i = 0; i < a.length; i += 2) {
    if (Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) > LEVELS_ALLOWED) differ++;
  }
  return differ;
}
const samePicture = (a, b) => tilesDiffering(a, b) <= TILES_ALLOWED_TO_DIFFER;

function envList(text) {
  const env = {};
  for (const pair of (text || '').split(',').filter(Boolean)) {
    const eq = pair.indexOf('=');
    env[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  return env;
}

// One launch under the watcher, from a fresh home; resolves with the watcher's times.
function launch({ watcher, display, tmp, program, shot, quiet }) {
  const home = fs.mkdtempSync(path.join(tmp, `${program.name}-`));
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    ...program.env,
  };
  const argv = program.prepare(home, env);
  const args = ['-q', String(quiet), '-t', '60000', ...(shot ? ['-s', shot] : []), '--', ...argv];
  return new Promise((resolve, reject) => {
    execFile(watcher, args, { env, cwd: home, maxBuffer: 1 << 24 }, (err, stdout) => {
      fs.rmSync(home, { recursive: true, force: true });
      const field = (name) => {
        const m = new RegExp(`^${name} (\\S+)$`, 'm').exec(stdout);
        return m ? Number(m[1]) : null;
      };
      const final = field('final');
      if (err || final === null) {
        reject(new Error(`${program.name}: the picture never settled\n${stdout}`));
        return;
      }
      resolve({ final, settled: field('settled'), first: field('first'), pss: field('pss') / 1024,
        picture: /^picture (\S+)$/m.exec(stdout)[1] });
    });
  });
}

function programs(opts, data) {
  const appBin = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'release', 'app', 'parvella-expenses'));
  const ours = (name, bin, env) => ({
    name,
    env,
    prepare(home, e) {
      const folder = path.join(e.XDG_DATA_HOME, APP_ID);
      fs.mkdirSync(folder, { recursive: true });
      if (data.db) fs.copyFileSync(data.db, path.join(folder, 'expenses.db'));
      return [bin];
    },
  });
  const list = [ours('parvella-expenses', appBin, envList(process.env.EXPENSES_ENV))];
  if (process.env.PEER_BIN) list.push(ours('peer', path.resolve(process.env.PEER_BIN), envList(process.env.PEER_ENV)));
  list.push({
    name: 'homebank',
    env: {},
    prepare(home, e) {
      const file = path.join(home, 'expenses.xhb');
      fs.copyFileSync(data.xhb, file);
      // No welcome dialog whatever happens; everything else as a fresh install has it.
      const config = path.join(e.XDG_CONFIG_HOME, 'homebank');
      fs.mkdirSync(config, { recursive: true });
      fs.writeFileSync(path.join(config, 'preferences'), '[General]\nShowWelcome=false\n');
      return ['homebank', file];
    },
  });
  if (opts.minibrowser) list.push({ name: 'minibrowser', env: {}, prepare: () => [MINIBROWSER, 'about:blank'] });
  if (opts.floor) {
    list.push({ name: 'engine-floor', env: {}, prepare: () => [opts.floor] });
    list.push({ name: 'snapshot', env: {}, prepare: () => [opts.floor, data.snapshot] });
  }
  for (const bin of [appBin, process.env.PEER_BIN, opts.minibrowser && MINIBROWSER].filter(Boolean))
    if (!fs.existsSync(bin)) throw new Error(`missing ${bin}`);
  return list;
}

// Our first picture on `db` as static HTML, captured on `display` (the bench's own screen, so that
// the page draws as many rows as it does in the timed starts).
async function captureSnapshot(tmp, size, db, display) {
  const bin = process.env.SNAPSHOT_BIN || process.env.EXPENSES_BIN;
  const saved = { bin: process.env.EXPENSES_BIN, display: process.env.DISPLAY };
  process.env.EXPENSES_BIN = path.resolve(bin);
  process.env.DISPLAY = display;
  try {
    // Loaded here: the harness takes EXPENSES_BIN when it loads.
    const { captureFirstView } = require('./capture-first-view');
    const file = path.join(tmp, `snapshot-${size}.html`);
    fs.writeFileSync(file, await captureFirstView(db, { scripts: false }));
    return file;
  } finally {
    process.env.EXPENSES_BIN = saved.bin;
    if (saved.display === undefined) delete process.env.DISPLAY;
    else process.env.DISPLAY = saved.display;
  }
}

function makeFiles(tmp, size, dataDir) {
  const appBin = path.resolve(process.env.EXPENSES_BIN || path.join(ROOT, 'build', 'release', 'app', 'parvella-expenses'));
  const cmd = path.resolve(process.env.EXPENSES_CMD || path.join(path.dirname(appBin), '..', 'cmd', 'expenses-cmd'));
  if (!fs.existsSync(cmd)) throw new Error(`missing ${cmd} (set EXPENSES_CMD)`);
  const dataHome = path.join(tmp, `data-${size}`);
  process.env.EXPENSES_BIN = appBin;
  const { makeData } = require('./data');
  let db = dataDir && path.join(dataDir, `expenses-${size}.db`);
  if (!db || !fs.existsSync(db)) {
    const made = makeData(dataHome, cmd, size);
    if (db) {
      fs.mkdirSync(dataDir, { recursive: true });
      fs.copyFileSync(made, db);
    } else {
      db = made;
    }
  }
  const xhb = path.join(tmp, `expenses-${size}.xhb`);
  writeHomeBankFile(db, xhb);
  return { db, xhb };
}

async function main() {
  const opts = options(process.argv.slice(2));
  execFileSync('homebank', ['--version'], { stdio: 'ignore' }); // fails early when it is missing
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'parvella-launch-'));
  const watcher = path.join(tmp, 'screen-watch');
  execFileSync('cc', ['-O2', '-o', watcher, path.join(__dirname, 'screen-watch.c'), '-lXext', '-lX11']);
  if (opts.floor) {
    opts.floor = path.join(tmp, 'engine-floor');
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
    execFileSync('cc', ['-O2', '-o', opts.floor, path.join(__dirname, 'engine-floor.c'), ...flags]);
  }
  // A private X server of its own, so nothing else is on the screen it watches.
  const x = await startXvfb('1920x1080');
  const results = [];
  try {
    for (const size of opts.sizes) {
      const data = makeFiles(tmp, size, opts.data);
      if (opts.floor) data.snapshot = await captureSnapshot(tmp, size, data.db, x.display);
      const list = programs(opts, data);
      const times = Object.fromEntries(list.map((p) => [p.name, []]));
      for (let r = 0; r < opts.rounds; r++) {
        // Each round starts with the next program, so none always follows the same one.
        const order = list.map((_, i) => list[(i + r) % list.length]);
        for (const program of order) {
          const shot = opts.shots && r === opts.rounds - 1 ? path.join(opts.shots, `${program.name}-${size}.ppm`) : null;
          if (shot) fs.mkdirSync(opts.shots, { recursive: true });
          const t = await launch({ watcher, display: x.display, tmp, program, shot, quiet: opts.quiet });
          times[program.name].push(t);
          process.stderr.write(`${size} round ${r + 1} ${program.name}: window ${t.first.toFixed(0)} ms, ` +
            `settled ${t.settled.toFixed(0)} ms, final ${t.final.toFixed(0)} ms\n`);
        }
      }
      results.push({ size, times });
    }
  } finally {
    await x.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }

  const load = os.loadavg()[0].toFixed(2);
  console.log(`launch to final picture, medians of rounds 2..${opts.rounds} (ms), Xvfb 1920x1080, load ${load}`);
  for (const { size, times } of results) {
    console.log(`\n${size} expenses`);
    const kept = {};
    for (const [name, starts] of Object.entries(times)) {
      // Round 1 warms the caches. The usual picture is the one most starts ended on, give or
      // take a few tiles (a scrollbar, a caret); a start that ended on another is left out.
      const usual = starts.map((a) => ({ a, n: starts.filter((b) => samePicture(a.picture, b.picture)).length }))
        .sort((x, y) => y.n - x.n)[0].a.picture;
      kept[name] = starts.slice(1).filter((t) => samePicture(t.picture, usual));
      const odd = starts.slice(1).filter((t) => !samePicture(t.picture, usual));
      if (odd.length) {
        console.log(`  ${name}: ${odd.length} start(s) ended on another picture and are left out `
          + `(${odd.map((t) => `${t.final.toFixed(0)} ms, ${tilesDiffering(t.picture, usual)} tiles differ`).join('; ')})`);
      }
    }
    const m = (name, key) => median(kept[name].map((t) => t[key]));
    const ratio = (name, key) => `${(m(name, key) / m('homebank', key)).toFixed(2)}x`;
    console.log(`  ${'program'.padEnd(18)} | final | settled | window | final ÷ homebank | settled ÷ homebank | PSS MB`);
    for (const name of Object.keys(times)) {
      const cells = [name.padEnd(18), m(name, 'final').toFixed(0), m(name, 'settled').toFixed(0), m(name, 'first').toFixed(0),
        name === 'homebank' ? '' : ratio(name, 'final'), name === 'homebank' ? '' : ratio(name, 'settled'),
        m(name, 'pss').toFixed(0)];
      console.log(`  ${cells.join(' | ')}`);
    }
    for (const name of Object.keys(times)) {
      console.log(`  ${name}: final ${times[name].map((t) => t.final.toFixed(0)).join(' ')}; settled ${times[name].map((t) => t.settled.toFixed(0)).join(' ')}`);
    }
    const versus = (a, b) => `  ${a} ÷ ${b}: final ${(m(a, 'final') / m(b, 'final')).toFixed(2)}x, ` +
      `settled ${(m(a, 'settled') / m(b, 'settled')).toFixed(2)}x`;
    if (times['engine-floor']) {
      console.log(versus('parvella-expenses', 'engine-floor'));
      console.log(versus('parvella-expenses', 'snapshot'));
      console.log(versus('snapshot', 'engine-floor'));
      if (times.peer) console.log(versus('peer', 'snapshot'));
    }
    if (times.peer) console.log(versus('parvella-expenses', 'peer'));
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
