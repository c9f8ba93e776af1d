// Loads the real page (index.html with each of its scripts and its stylesheet inlined in its
// place) into a jsdom window, with a fake command bridge, an optional fixed clock, hand-run
// timers and a captured console, so the page logic can be driven the way the window drives it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { JSDOM, VirtualConsole } = require('jsdom');

const SRC = path.join(__dirname, '..', '..', 'src');

// index.html with its scripts and its stylesheet in their places, as the build embeds it.
function pageHtml() {
  const read = (f) => fs.readFileSync(path.join(SRC, f), 'utf8');
  return read('index.html')
    .replace(/<script src="([^"]+)"><\/script>/g, (_, file) => `<script>${read(file)}</script>`)
    .replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, file) => `<style>${read(file)}</style>`);
}

// A list record as the host sends it (no notes).
function item(id, fields) {
  return Object.assign({ id, expense_date: '', category: '', vendor: '', amount: 0, payment_method: '' }, fields);
}

// options:
//   handlers: { command_name: (args) => result | Promise }  (a throw becomes a rejection)
//   expenses: list returned by list_expenses when no handler is given
//   business: record returned by get_business when no handler is given
//   receiptMarks: ids returned by receipt_marks when no handler is given
//   taxSettings: returned by get_tax_settings, detailMarks: by expense_detail_marks, when no handler is given
//   drafts:   the Inbox's drafts returned by list_drafts when no handler is given
//   now:      ISO instant or epoch ms that `new Date()` and Date.now() return
//   bridge:   false for no bridge at all, or an object to inject as-is
//   fakeTimers: true to collect setTimeout callbacks in `timers` instead of running them (a
//               cleared one is marked `cleared`)
//   width:    window.innerWidth
//   holdFrames: true to hold the page's animation frames until `runFrames()` (the start's work
//               after its first picture waits for them)
//   beforeParse: (window) => {}, run before the page's markup and scripts
async function loadPage(options = {}) {
  const calls = [];
  const errors = [];
  const timers = [];
  const confirms = [];
  const frames = [];
  let confirmAnswer = true;

  const handlers = Object.assign({
    list_expenses: () => options.expenses || [],
    get_business: () => options.business || { name: 'My Business', email: '', currency: 'USD' },
    backup_status: () => ({ running: false, error: null }),
    receipt_marks: () => options.receiptMarks || [],
    search_receipt_text: () => [],
    list_receipts: () => [],
    get_tax_settings: () => options.taxSettings || { country: null, rates: [], categories: {} },
    expense_detail_marks: () => options.detailMarks || {},
    get_expense_details: () => null,
    tax_report: () => ({ by_rate: [], total: { net: 0, tax: 0, gross: 0, deductible_tax: 0 }, untaxed: { count: 0, gross: 0 } }),
    list_drafts: () => options.drafts || [],
  }, options.handlers);

  const virtualConsole = new VirtualConsole();
  virtualConsole.on('error', (...args) => errors.push(args));
  virtualConsole.on('jsdomError', (e) => errors.push(['jsdomError', e.message]));

  const bridge = {
    invoke(...args) {
      calls.push(args);
      const [name, cmdArgs] = args;
      const h = handlers[name];
      if (!h) return Promise.reject(`Command ${name} not found`);
      try {
        return Promise.resolve(h(cmdArgs));
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };

  const dom = new JSDOM(pageHtml(), {
    runScripts: 'dangerously',
    pretendToBeVisual: true,
    virtualConsole,
    beforeParse(window) {
      if (options.bridge !== false) window.__PARVELLA__ = options.bridge || bridge;
      if (options.now !== undefined) {
        const RealDate = window.Date;
        const fixed = new RealDate(options.now).getTime();
        class FixedDate extends RealDate {
          constructor(...a) { if (a.length === 0) super(fixed); else super(...a); }
          static now() { return fixed; }
        }
        window.Date = FixedDate;
      }
      if (options.fakeTimers) {
        window.setTimeout = (fn, ms) => { timers.push({ fn, ms }); return timers.length; };
        window.clearTimeout = (id) => { if (timers[id - 1]) timers[id - 1].cleared = true; };
      }
      if (options.width) {
        Object.defineProperty(window, 'innerWidth', { value: options.width, configurable: true });
      }
      window.confirm = (msg) => { confirms.push(msg); return confirmAnswer; };
      if (options.holdFrames) window.requestAnimationFrame = (fn) => frames.push(fn);
      if (options.beforeParse) options.beforeParse(window);
    },
  });
  const { window } = dom;
  await settle();
  // The start's last step (the whole list after a first view, the backup's state) waits for the
  // first frame to be painted: the frame after it.
  if (!options.holdFrames) {
    for (let i = 0; i < 2; i++) await new Promise((r) => window.requestAnimationFrame(() => r()));
    await settle();
  }

  // Runs the held frames, and those they ask for, until none is asked for.
  async function runFrames() {
    while (frames.length) {
      for (const fn of frames.splice(0)) fn(0);
      await settle();
    }
  }

  // Lets every pending host answer and its continuation run.
  async function settle() {
    for (let i = 0; i < 10; i++) await new Promise((r) => setImmediate(r));
  }

  return {
    window,
    document: window.document,
    calls,
    errors,
    timers,
    confirms,
    settle,
    runFrames,
    handlers,
    set confirmAnswer(v) { confirmAnswer = v; },
    // Page globals live in the script's own scope, so read and write them through it.
    eval: (code) => window.eval(code),
    $: (sel) => window.document.querySelector(sel),
    $$: (sel) => Array.from(window.document.querySelectorAll(sel)),
    text: (sel) => window.document.querySelector(sel).textContent,
    toast: () => window.document.getElementById('toast').textContent,
    commandsSent: () => calls.map((c) => c[0]),
    close: () => window.close(),
  };
}

module.exports = { loadPage, item, pageHtml };
