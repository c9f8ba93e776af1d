'use strict';
// The Report view (More ▾ → Report…): the period chosen → the host's from/to, the report drawn
// from the host's answer, the list paged, the shortened-list note, and Save as PDF… with its
// print-only sheet.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./load-page');

const row = (id, date, fields = {}) => Object.assign({ id, expense_date: date, vendor: 'V' + id, category: 'Rent',
  payment_method: 'Card', amount: 10, has_receipt: false }, fields);

function answer(from, to, expenses, extra = {}) {
  return Object.assign({
    business: { name: 'Bakery <Ltd>', currency: 'EUR' }, from, to,
    count: expenses.length, total: expenses.reduce((s, e) => s + e.amount, 0),
    categories: [{ name: 'Rent', count: 2, total: 1234.5, share: 0.75 }, { name: 'Uncategorized', count: 1, total: 411.5, share: 0.25 }],
    payment_methods: [{ name: 'Card', count: 3, total: 1646, share: 1 }],
    months: [{ month: '2026-03', count: 3, total: 1646 }],
    vendors: [{ name: 'Landlord', count: 2, total: 1234.5 }],
    row_limit: 10000, expenses,
  }, extra);
}

// The page on 15 March 2026, its report answered by `reply(args)` (three expenses by default).
async function reportPage(reply, handlers = {}) {
  const sent = [];
  const p = await loadPage({
    now: '2026-03-15T12:00:00',
    business: { name: 'Bakery <Ltd>', email: '', currency: 'EUR' },
    handlers: Object.assign({
      report: (args) => {
        sent.push(JSON.parse(JSON.stringify(args)));  // out of the page's realm
        return reply ? reply(args) : answer(args.from, args.to, [row(1, '2026-03-01'), row(2, '2026-03-02', { has_receipt: true }),
          row(3, '2026-03-31', { vendor: '<b>x</b>' })]);
      },
    }, handlers),
  });
  p.sent = sent;
  p.$('#moreList [data-action="report"]').click();
  await p.settle();
  return p;
}

function change(p, id, value) {
  p.$('#' + id).value = value;
  p.$('#' + id).dispatchEvent(new p.window.Event('change'));
}

test('each period choice is its first and last day', async () => {
  const p = await reportPage();
  const cases = [
    [{ kind: 'month', year: 2026, month: 2 }, { from: '2026-02-01', to: '2026-02-28' }],
    [{ kind: 'month', year: 2024, month: 2 }, { from: '2024-02-01', to: '2024-02-29' }],
    [{ kind: 'month', year: 2026, month: 12 }, { from: '2026-12-01', to: '2026-12-31' }],
    [{ kind: 'quarter', year: 2026, quarter: 1 }, { from: '2026-01-01', to: '2026-03-31' }],
    [{ kind: 'quarter', year: 2026, quarter: 2 }, { from: '2026-04-01', to: '2026-06-30' }],
    [{ kind: 'quarter', year: 2026, quarter: 3 }, { from: '2026-07-01', to: '2026-09-30' }],
    [{ kind: 'quarter', year: 2026, quarter: 4 }, { from: '2026-10-01', to: '2026-12-31' }],
    [{ kind: 'year', year: 2025 }, { from: '2025-01-01', to: '2025-12-31' }],
    [{ kind: 'range', from: '2026-01-05', to: '2026-02-10' }, { from: '2026-01-05', to: '2026-02-10' }],
  ];
  for (const [choice, period] of cases) {
    assert.deepEqual(JSON.parse(JSON.stringify(p.eval(`reportView.periodOf(${JSON.stringify(choice)})`))), period,
      JSON.stringify(choice));
  }
});

test('Report… opens on this month and draws the host\'s figures with the page\'s money', async () => {
  const p = await reportPage();
  assert.equal(p.eval('views.current'), 'report');
  assert.deepEqual(p.sent, [{ from: '2026-03-01', to: '2026-03-31' }]);
  assert.equal(p.document.activeElement, p.$('#repKind'));
  const money = (n) => p.eval(`money(${n})`);
  assert.ok(money(1234.5).startsWith('€'), 'the business\'s currency');
  assert.equal(p.text('.report-head h2'), 'Bakery <Ltd>');
  const march = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' }).format(new Date(2026, 2, 1));
  assert.equal(p.text('.report-period'), 'Report for ' + march);
  assert.equal(p.text('.report-total').replace(/\s+/g, ' '), `Total ${money(30)} in 3 expenses`);
  const tables = p.$$('.report-groups table').map((t) => [t.querySelector('caption').textContent,
    Array.from(t.querySelectorAll('tbody tr')).map((r) => Array.from(r.children).map((c) => c.textContent.trim()))]);
  const pct = (x) => new Intl.NumberFormat(undefined, { style: 'percent', minimumFractionDigits: 1 }).format(x);
  assert.deepEqual(tables, [
    ['By category', [['Rent', '2', money(1234.5), pct(0.75)], ['Uncategorized', '1', money(411.5), pct(0.25)]]],
    ['By payment method', [['Card', '3', money(1646), pct(1)]]],
    ['By month', [[march, '3', money(1646)]]],
    ['Ten largest vendors', [['Landlord', '2', money(1234.5)]]],
  ]);
  // The list in the host's order; the vendor's markup is text; a drawn, named mark for a receipt.
  const rows = p.$$('.report-list tbody tr');
  assert.deepEqual(rows.map((r) => r.children[1].textContent), ['V1', 'V2', '<b>x</b>']);
  assert.deepEqual(rows.map((r) => r.querySelector('[role="img"]')?.getAttribute('aria-label') ?? null),
    [null, 'Has a receipt', null]);
  assert.equal(p.$('#repShortened'), null, 'every expense is listed');
  assert.equal(p.$('#repPrev'), null, 'one page needs no pager');
});

test('choosing a quarter, a year, a month or a range asks for that period', async () => {
  const p = await reportPage();
  const steps = [
    [() => change(p, 'repKind', 'quarter'), { from: '2026-01-01', to: '2026-03-31' }],
    [() => change(p, 'repQuarter', '3'), { from: '2026-07-01', to: '2026-09-30' }],
    [() => change(p, 'repKind', 'year'), { from: '2026-01-01', to: '2026-12-31' }],
    [() => change(p, 'repYear', '2025'), { from: '2025-01-01', to: '2025-12-31' }],
    [() => change(p, 'repKind', 'month'), { from: '2025-03-01', to: '2025-03-31' }],
    [() => change(p, 'repMonth', '2'), { from: '2025-02-01', to: '2025-02-28' }],
    [() => change(p, 'repKind', 'range'), { from: '2026-03-01', to: '2026-03-31' }],
    [() => change(p, 'repTo', '2026-04-10'), { from: '2026-03-01', to: '2026-04-10' }],
  ];
  for (const [act, period] of steps) {
    p.sent.length = 0;
    act();
    await p.settle();
    assert.deepEqual(p.sent, [period]);
  }
  const day = (y, m, d) => new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' }).format(new Date(y, m - 1, d));
  assert.equal(p.text('.report-period'), `Report for ${day(2026, 3, 1)} – ${day(2026, 4, 10)}`);

  // A range without its end is not sent; the host's refusal shows as it came.
  p.sent.length = 0;
  change(p, 'repTo', '');
  await p.settle();
  assert.deepEqual(p.sent, []);
  assert.equal(p.text('.report-body'), 'The report cannot be made: choose both days of the range');
  p.handlers.report = () => { throw 'The report\'s period ends before it starts: 2026-03-01 to 2026-02-01'; };
  change(p, 'repTo', '2026-02-01');
  await p.settle();
  assert.equal(p.text('.report-body'),
    'The report cannot be made: The report\'s period ends before it starts: 2026-03-01 to 2026-02-01');
  assert.equal(p.$('#repSave').disabled, true, 'no report, nothing to save');
});

test('a long list is shown 200 rows to a page; a shortened one says the totals cover everything', async () => {
  const many = Array.from({ length: 450 }, (_, i) => row(i + 1, '2026-03-01'));
  const p = await reportPage((a) => answer(a.from, a.to, many, { count: 12345 }));
  const shown = () => p.$$('.report-list tbody tr').map((r) => r.children[1].textContent);
  const pages = [
    ['Expenses 1–200 of 450, 200 to a page', 'V1', 'V200', true, false],
    ['Expenses 201–400 of 450, 200 to a page', 'V201', 'V400', false, false],
    ['Expenses 401–450 of 450, 200 to a page', 'V401', 'V450', false, true],
  ];
  for (const [i, [label, first, last, prevOff, nextOff]] of pages.entries()) {
    if (i > 0) p.$('#repNext').click();
    assert.equal(p.text('#repPage'), label);
    assert.equal(shown()[0], first);
    assert.equal(shown().at(-1), last);
    assert.equal(p.$('#repPrev').disabled, prevOff);
    assert.equal(p.$('#repNext').disabled, nextOff);
  }
  assert.equal(p.document.activeElement, p.$('#repPrev'), 'at the last page the focus moves to Previous');
  assert.equal(p.text('#repShortened'),
    'The list shows the first 450 of 12,345 expenses, in date order; the totals above cover all of them.');
});

test('Save as PDF… prints every listed row from a print-only sheet, removed afterwards', async () => {
  const many = Array.from({ length: 450 }, (_, i) => row(i + 1, '2026-03-01', { has_receipt: i === 0 }));
  let during = null;
  let result = '/home/me/report-2026-03.pdf';
  const p = await reportPage((a) => answer(a.from, a.to, many), {
    save_report_pdf: (args) => {
      const sheet = p.$('#reportPrint');
      during = {
        args: JSON.parse(JSON.stringify(args)), printing: p.document.body.classList.contains('printing-report'),
        rows: sheet ? sheet.querySelectorAll('.report-sheet tbody tr').length : 0,
        heads: sheet ? Array.from(sheet.querySelectorAll('.report-running th')).map((h) => h.textContent.replace(/\s+/g, ' ').trim()) : [],
        disabled: p.$('#repSave').disabled,
      };
      if (result instanceof Error) throw result.message;
      return result;
    },
  });
  const march = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' }).format(new Date(2026, 2, 1));
  p.$('#repSave').click();
  await p.settle();
  assert.deepEqual(during.args, { from: '2026-03-01', to: '2026-03-31' });
  assert.equal(during.printing, true);
  assert.equal(during.disabled, true, 'one save at a time');
  assert.equal(during.rows, 450, 'all rows, not the screen\'s 200');
  assert.equal(during.heads.length, 13, '36 rows to a sheet');
  assert.equal(during.heads[0], `Bakery <Ltd> · ${march} Expenses, page 1 of 13`);
  assert.equal(during.heads[12], `Bakery <Ltd> · ${march} Expenses, page 13 of 13`);
  assert.equal(p.$('#reportPrint'), null);
  assert.equal(p.document.body.classList.contains('printing-report'), false);
  assert.equal(p.toast(), 'Saved the report as /home/me/report-2026-03.pdf');
  assert.equal(p.$('#repSave').disabled, false);

  const outcomes = [
    [null, 'Saved the report as /home/me/report-2026-03.pdf'],  // cancelled: no new toast
    [new Error('Saving as PDF needs the program\'s window'), 'Saving as PDF needs the program\'s window'],
  ];
  for (const [r, toast] of outcomes) {
    result = r;
    p.$('#repSave').click();
    await p.settle();
    assert.equal(p.toast(), toast);
    assert.equal(p.$('#reportPrint'), null);
  }
});
