// Dates. "Today" is the user's own calendar day everywhere, the same day the host stores for
// an expense saved without a date.
'use strict';

// Built at its first use: the first of the page's formats loads the locale's data, which should
// happen after the start's questions are on their way to the host (first_calls.js).
let monthNameFormat = null;
function monthName(d) {
  if (!monthNameFormat) monthNameFormat = new Intl.DateTimeFormat(undefined, { month: 'short' });
  return monthNameFormat.format(d);
}

function pad2(n) { return String(n).padStart(2, '0'); }
function monthKey(d) { return d.getFullYear() + '-' + pad2(d.getMonth() + 1); }
function todayStr() { const d = new Date(); return monthKey(d) + '-' + pad2(d.getDate()); }

function dateOf(e) { return e && e.expense_date ? String(e.expense_date) : ''; }

// Whether the first `n` characters of `d` are `prefix`, without cutting a new string out of
// `d`: the filters ask this of every expense.
function firstCharsAre(d, n, prefix) {
  return d.length <= n ? d === prefix : prefix.length === n && d.startsWith(prefix);
}

// The test for one period value, on an expense's date text (dateOf), with "now" read once
// rather than once per expense.
function periodTest(period) {
  if (period === 'month') {
    const ym = monthKey(new Date());
    return function (d) { return firstCharsAre(d, 7, ym); };
  }
  if (period === 'year') {
    const y = String(new Date().getFullYear());
    return function (d) { return firstCharsAre(d, 4, y); };
  }
  return null; // every expense passes
}

function inPeriod(e, period) {
  const test = periodTest(period);
  return test === null || test(dateOf(e));
}
