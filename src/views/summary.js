// The summary view: three tiles, the category chart over what the sidebar's filters let
// through, and the last six months. The first view, and the one a reload falls back to.
'use strict';

const PERIOD_LABELS = { month: 'This month', year: 'This year', all: 'All time' };

function sumOf(list) {
  let total = 0;
  for (const e of list) total += num(e.amount);
  return total;
}

function categoryTotals(list) {
  const totals = new Map();
  for (const e of list) {
    const key = trimmedCat(e) || 'Uncategorized';
    totals.set(key, (totals.get(key) || 0) + num(e.amount));
  }
  // Array sort is stable: equal totals keep the order in which they were first met.
  return Array.from(totals).sort(function (a, b) { return b[1] - a[1]; });
}

// The six months up to `now`'s, oldest first, their totals 0.
function lastSixMonths(now) {
  const months = [];
  for (let back = 5; back >= 0; back--) {
    const d = new Date(now.getFullYear(), now.getMonth() - back, 1);
    months.push({ key: monthKey(d), label: monthName(d), total: 0 });
  }
  return months;
}

// The tiles and the six months, over every expense in one pass. Each total still adds its
// amounts in list order, so the sums are those of one pass per total.
function calendarTotals(now) {
  const months = lastSixMonths(now);
  const byKey = new Map(months.map(function (m) { return [m.key, m]; }));
  const ym = monthKey(now);
  const y = String(now.getFullYear());
  const dates = filterKeys().dates;
  // A date below the lowest key cannot start with any of them, so most of a long history is
  // not cut up for the lookup.
  const lowest = months.reduce(function (lo, m) { return m.key < lo ? m.key : lo; }, months[0].key);
  let month = 0, year = 0, all = 0;
  for (let i = 0; i < expenses.length; i++) {
    const a = num(expenses[i].amount);
    const d = dates[i];
    all += a;
    if (firstCharsAre(d, 4, y)) year += a;
    if (firstCharsAre(d, 7, ym)) month += a;
    if (d < lowest) continue;
    // A month key is exactly seven characters, so "starts with" is "its first seven equal".
    const m = byKey.get(d.slice(0, 7));
    if (m) m.total += a;
  }
  return { month: month, year: year, all: all, months: months };
}

function barline(label, total, width) {
  return html`<div class="barline"><div class="barline__label">${label}</div>
    <div class="barline__track"><div class="barline__fill" style="width:${width}%"></div></div>
    <div class="barline__val">${money(total)}</div></div>`;
}

// The same figures from the host's first_view answer, for this month (the filters at the start),
// added in the same order: the same numbers.
function firstViewTotals(now) {
  const months = lastSixMonths(now);
  months.forEach(function (m, i) { m.total = firstView.months[i]; });
  const month = months[months.length - 1].total;
  return { month: month, year: firstView.year, all: firstView.all, months: months, period: month, cats: firstView.categories };
}

// `list` is what the sidebar's filters let through; tiles and months cover every expense.
function summaryFigures(list) {
  const cal = firstView ? firstViewTotals(new Date()) : calendarTotals(new Date());
  const cats = firstView ? cal.cats : categoryTotals(list);
  return {
    month: cal.month,
    year: cal.year,
    all: cal.all,
    period: firstView ? cal.period : sumOf(list),
    cats: cats,
    catScale: cats.length ? cats[0][1] : 0,
    months: cal.months,
    monthScale: Math.max(1, ...cal.months.map(function (m) { return m.total; }))
  };
}

function drawSummary() {
  const f = summaryFigures(shown);
  const catBars = f.cats.map(function ([key, total]) {
    return barline(key, total, f.catScale ? Math.max(3, Math.round(total / f.catScale * 100)) : 0);
  });
  // Clamped at 0: a negative total would make an invalid width, which draws a full bar.
  const monthBars = f.months.map(function (m) {
    return barline(m.label, m.total, Math.max(0, Math.round(m.total / f.monthScale * 100)));
  });
  const tile = function (amount, label) {
    return html`<div class="stat"><div class="stat__n">${money(amount)}</div><div class="stat__l">${label}</div></div>`;
  };
  el('mainArea').innerHTML = html`
    <div style="display:flex;justify-content:space-between;align-items:center;margin-bottom:16px;flex-wrap:wrap;gap:8px">
    <h2 style="font-size:18px;font-weight:800;color:#001E7D">Expense summary</h2>
    <button class="btn btn-primary btn-sm" onclick="newExpense()">+ New expense</button>
    </div>
    <div class="stat-row">${tile(f.month, 'This month')}${tile(f.year, 'This year')}${tile(f.all, 'All time')}</div>
    <div class="form-card"><h2>By category · ${PERIOD_LABELS[el('periodFilter').value] || ''} — ${money(f.period)}</h2>
    ${catBars.length ? catBars : html`<div style="color:#9ca3af;font-size:13px">No expenses in this period.</div>`}
    </div>
    <div class="form-card"><h2>Last 6 months</h2>${monthBars}</div>`;
}

views.register('summary', { show: drawSummary });

// Called by the markup (the topbar and the form's Summary buttons).
function showSummary() { views.show('summary'); }
