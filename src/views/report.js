// The Report view (More ▾ → Report…): a month, a quarter, a year or any range of days, with the
// figures an accountant asks for, and the same report saved as a PDF by the web view's own engine.
//
// The host adds everything up; the page only lays it out. A period may hold tens of thousands of
// expenses: the host lists at most its row limit (the totals still cover all), and the screen
// shows that list one page at a time, since laying out thousands of rows stalls the window.
'use strict';

const reportView = (function () {
  const PAGE_SIZE = 200;
  const MONTH_NAMES = Array.from({ length: 12 }, function (_, m) {
    return new Intl.DateTimeFormat(undefined, { month: 'long' }).format(new Date(2026, m, 1));
  });
  const dayFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' });
  const monthYearFormat = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });
  const shareFormat = new Intl.NumberFormat(undefined, { style: 'percent', minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const countFormat = new Intl.NumberFormat();

  // What the user chose; starts on the current month.
  let choice = null;
  let report = null;      // the host's last answer for `choice`
  let taxReport = null;   // and its tax (views/report_tax.js)
  let error = null;       // why it could not be read
  let page = 0;
  let reads = 0;
  let saving = false;

  function pad(n) { return String(n).padStart(2, '0'); }
  function lastDay(year, month) { return new Date(year, month, 0).getDate(); }

  // A choice ({kind, year, month, quarter, from, to}) as the first and last day, YYYY-MM-DD.
  function periodOf(c) {
    const y = Number(c.year);
    if (c.kind === 'month') {
      const m = Number(c.month);
      return { from: y + '-' + pad(m) + '-01', to: y + '-' + pad(m) + '-' + pad(lastDay(y, m)) };
    }
    if (c.kind === 'quarter') {
      const first = (Number(c.quarter) - 1) * 3 + 1;
      return { from: y + '-' + pad(first) + '-01', to: y + '-' + pad(first + 2) + '-' + pad(lastDay(y, first + 2)) };
    }
    if (c.kind === 'year') return { from: y + '-01-01', to: y + '-12-31' };
    return { from: String(c.from || ''), to: String(c.to || '') };
  }

  function dateOf(iso) {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso || '');
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
  }

  // The period as people say it: "March 2026", "Q1 2026", "2026", or its two days.
  function periodLabel(c) {
    if (c.kind === 'month') return monthYearFormat.format(new Date(Number(c.year), Number(c.month) - 1, 1));
    if (c.kind === 'quarter') return 'Q' + c.quarter + ' ' + c.year;
    if (c.kind === 'year') return String(c.year);
    const p = periodOf(c);
    const a = dateOf(p.from), b = dateOf(p.to);
    return (a ? dayFormat.format(a) : p.from) + ' – ' + (b ? dayFormat.format(b) : p.to);
  }

  function defaultChoice(now) {
    const p = { from: '', to: '' };
    const y = now.getFullYear(), m = now.getMonth() + 1;
    p.from = y + '-' + pad(m) + '-01';
    p.to = y + '-' + pad(m) + '-' + pad(lastDay(y, m));
    return { kind: 'month', year: y, month: m, quarter: Math.floor((m - 1) / 3) + 1, from: p.from, to: p.to };
  }

  function pageCount() { return report ? Math.max(1, Math.ceil(report.expenses.length / PAGE_SIZE)) : 1; }

  function options(values, selected, label) {
    return values.map(function (v, i) {
      return html`<option value="${v}"${String(v) === String(selected) ? raw(' selected') : ''}>${label ? label[i] : v}</option>`;
    });
  }

  function chooserHtml() {
    const year = new Date().getFullYear();
    const years = [];
    for (let y = Math.max(year, Number(choice.year)) + 1; y >= Math.min(year, Number(choice.year)) - 10; y--) years.push(y);
    const kinds = options(['month', 'quarter', 'year', 'range'], choice.kind, ['Month', 'Quarter', 'Year', 'Date range']);
    let fields;
    if (choice.kind === 'range') {
      fields = html`<div><label for="repFrom">From</label><input type="date" id="repFrom" value="${choice.from}"></div>
        <div><label for="repTo">To</label><input type="date" id="repTo" value="${choice.to}"></div>`;
    } else {
      const second = choice.kind === 'month' ?
        html`<div><label for="repMonth">Month</label><select id="repMonth">${options(MONTH_NAMES.map(function (_, i) { return i + 1; }), choice.month, MONTH_NAMES)}</select></div>` :
        choice.kind === 'quarter' ?
          html`<div><label for="repQuarter">Quarter</label><select id="repQuarter">${options([1, 2, 3, 4], choice.quarter, ['Q1', 'Q2', 'Q3', 'Q4'])}</select></div>` : '';
      fields = html`<div><label for="repYear">Year</label><select id="repYear">${options(years, choice.year)}</select></div>${second}`;
    }
    return html`<div class="report-chooser no-print">
      <div><label for="repKind">Period</label><select id="repKind">${kinds}</select></div>${fields}
      <div class="report-chooser__go"><button type="button" class="btn btn-primary btn-sm" id="repSave"${saving || !report ? raw(' disabled') : ''}>Save as PDF…</button></div>
      </div>`;
  }

  function groupTable(caption, rows, nameHead, withShare) {
    const body = rows.map(function (r) {
      return html`<tr><th scope="row">${r.name !== undefined ? r.name : r.month}</th><td class="num">${countFormat.format(r.count)}</td>
        <td class="num">${money(r.total)}</td>${withShare ? html`<td class="num">${shareFormat.format(r.share)}</td>` : ''}</tr>`;
    });
    return html`<table class="report-table"><caption>${caption}</caption><thead><tr><th scope="col">${nameHead}</th>
      <th scope="col" class="num">Expenses</th><th scope="col" class="num">Total</th>${withShare ? html`<th scope="col" class="num">Share</th>` : ''}</tr></thead>
      <tbody>${body.length ? body : html`<tr><td colspan="${withShare ? 4 : 3}">None</td></tr>`}</tbody></table>`;
  }

  function monthRows(r) {
    return r.months.map(function (m) {
      const d = dateOf(m.month + '-01');
      return { name: d ? monthYearFormat.format(d) : m.month, count: m.count, total: m.total };
    });
  }

  // The list's paperclip (receipts.js), so the screen, the paper and the sidebar mark alike.
  const RECEIPT_MARK = raw('<span class="receipt-mark" role="img" aria-label="Has a receipt" title="Has a receipt">' +
    PAPERCLIP_SVG + '</span>');

  function expenseRow(e) {
    const d = dateOf(e.expense_date);
    return html`<tr><td>${d ? dayFormat.format(d) : e.expense_date}</td><td>${e.vendor}</td><td>${e.category}</td>
      <td>${e.payment_method}</td><td class="num">${money(e.amount)}${originalMarkHtml(e.id)}</td><td class="report-receipt">${e.has_receipt ? RECEIPT_MARK : ''}</td></tr>`;
  }

  // The list's head; on paper it carries the business, the period and the sheet's number too.
  function expenseHead(running) {
    const top = running ? html`<tr class="report-running"><th colspan="6" scope="colgroup">${report.business.name} · ${periodLabel(choice)} <span class="report-running__page">${running}</span></th></tr>` : '';
    return html`<thead>${top}<tr><th scope="col">Date</th><th scope="col">Vendor</th><th scope="col">Category</th>
      <th scope="col">Payment method</th><th scope="col" class="num">Amount</th><th scope="col"><span class="visually-hidden">Receipt</span></th></tr></thead>`;
  }

  // Said whenever the host listed fewer expenses than the period holds.
  function shortenedNote() {
    if (report.count <= report.expenses.length) return '';
    return 'The list shows the first ' + countFormat.format(report.expenses.length) + ' of ' +
      countFormat.format(report.count) + ' expenses, in date order; the totals above cover all of them.';
  }

  function summaryHtml() {
    const r = report;
    return html`<div class="report-head"><h2>${r.business.name}</h2>
      <div class="report-period">Report for ${periodLabel(choice)}</div>
      <div class="report-total">Total <strong>${money(r.total)}</strong> in ${countFormat.format(r.count)} ${r.count === 1 ? 'expense' : 'expenses'}</div></div>
      <div class="report-groups">${groupTable('By category', r.categories, 'Category', true)}
      ${groupTable('By payment method', r.payment_methods, 'Payment method', true)}
      ${groupTable('By month', monthRows(r), 'Month', false)}
      ${groupTable('Ten largest vendors', r.vendors, 'Vendor', false)}</div>
      ${reportHasTax(taxReport) ? html`<div class="report-taxes">${reportTaxHtml(taxReport)}</div>` : ''}`;
  }

  function listHtml() {
    const all = report.expenses;
    const from = page * PAGE_SIZE;
    const to = Math.min(all.length, from + PAGE_SIZE);
    const note = shortenedNote();
    const pager = all.length > PAGE_SIZE ? html`<div class="import-pager">
      <button type="button" class="btn btn-secondary btn-sm" id="repPrev"${page === 0 ? raw(' disabled') : ''}>Previous</button>
      <span id="repPage">Expenses ${from + 1}–${to} of ${all.length}, ${PAGE_SIZE} to a page</span>
      <button type="button" class="btn btn-secondary btn-sm" id="repNext"${page >= pageCount() - 1 ? raw(' disabled') : ''}>Next</button>
      </div>` : '';
    return html`<h3 class="report-list-title">Expenses</h3>
      ${note ? html`<p class="report-note" id="repShortened">${note}</p>` : ''}
      ${all.length ? html`<table class="report-table report-list">${expenseHead(false)}<tbody>${all.slice(from, to).map(expenseRow)}</tbody></table>${pager}` :
        html`<p class="report-note">No expenses in this period.</p>`}`;
  }

  function draw() {
    if (views.current !== 'report') return;
    let body;
    if (error !== null) body = html`<p class="report-note">The report cannot be made: ${error}</p>`;
    else if (!report) body = html`<p class="report-note">Reading the report…</p>`;
    else body = html`${summaryHtml()}<div class="form-card">${listHtml()}</div>`;
    const focused = document.activeElement && el('mainArea').contains(document.activeElement) ? document.activeElement.id : null;
    el('mainArea').innerHTML = html`<div class="form-card report"><h2 class="report-title">Report</h2>${chooserHtml()}</div>
      <div class="report-body">${body}</div>`;
    el('repKind').addEventListener('change', onKind);
    for (const id of ['repYear', 'repMonth', 'repQuarter', 'repFrom', 'repTo']) {
      if (el(id)) el(id).addEventListener('change', onField);
    }
    el('repSave').addEventListener('click', saveAsPdf);
    if (el('repPrev')) el('repPrev').addEventListener('click', function () { turn(-1); });
    if (el('repNext')) el('repNext').addEventListener('click', function () { turn(1); });
    if (focused && el(focused) && !el(focused).disabled) el(focused).focus();
  }

  function turn(step) {
    page = Math.max(0, Math.min(pageCount() - 1, page + step));
    draw();
    const target = step < 0 ? el('repPrev') : el('repNext');
    const other = step < 0 ? el('repNext') : el('repPrev');
    if (target && !target.disabled) target.focus();
    else if (other) other.focus();
  }

  async function load() {
    const read = ++reads;
    const p = periodOf(choice);
    let answer = null, tax = null, fault = null;
    if (choice.kind === 'range' && (!p.from || !p.to)) {
      fault = 'choose both days of the range';
    } else {
      const taxAnswer = DB.taxReport(p.from, p.to);
      taxAnswer.catch(function () {}); // awaited below
      try {
        answer = await DB.report(p.from, p.to);
        tax = await taxAnswer;
      } catch (err) {
        fault = errorText(err) || 'unknown error';
        answer = null;
      }
    }
    if (read !== reads) return;
    report = answer;
    taxReport = tax;
    error = fault;
    page = 0;
    draw();
  }

  function onKind() {
    choice.kind = el('repKind').value;
    if (choice.kind === 'range') {
      const p = periodOf(Object.assign({}, choice, { kind: 'month' }));
      choice.from = choice.from || p.from;
      choice.to = choice.to || p.to;
    }
    report = null;
    draw();
    return load();
  }

  function onField() {
    if (el('repYear')) choice.year = Number(el('repYear').value);
    if (el('repMonth')) choice.month = Number(el('repMonth').value);
    if (el('repQuarter')) choice.quarter = Number(el('repQuarter').value);
    if (el('repFrom')) choice.from = el('repFrom').value;
    if (el('repTo')) choice.to = el('repTo').value;
    return load();
  }

  // On paper each sheet of the list is a table of its own that starts a page: WebKit neither
  // repeats a table's head nor a fixed element on every page, so this is what puts the business
  // and the period atop each one. Its rows are one line each (cut short with an ellipsis), so a
  // sheet always fits on A4 and on Letter.
  const PRINT_ROWS = 36;
  const SHEET_COLUMNS = raw('<colgroup><col style="width:15%"><col style="width:29%"><col style="width:20%">' +
    '<col style="width:18%"><col style="width:14%"><col style="width:4%"></colgroup>');
  // With an original amount beside a converted one the amount takes room from the text columns.
  const SHEET_COLUMNS_ORIGINALS = raw('<colgroup><col style="width:14%"><col style="width:24%"><col style="width:17%">' +
    '<col style="width:15%"><col style="width:26%"><col style="width:4%"></colgroup>');

  // The whole report as it goes on paper: every row the host listed, not the screen's page.
  function printHtml() {
    const note = shortenedNote();
    const all = report.expenses;
    const sheets = [];
    const count = Math.ceil(all.length / PRINT_ROWS);
    const columns = all.some(function (e) { return originalMarkHtml(e.id) !== ''; }) ? SHEET_COLUMNS_ORIGINALS : SHEET_COLUMNS;
    for (let i = 0; i < count; i++) {
      sheets.push(html`<table class="report-table report-list report-sheet">${columns}
        ${expenseHead('Expenses, page ' + (i + 1) + ' of ' + count)}<tbody>${all.slice(i * PRINT_ROWS, (i + 1) * PRINT_ROWS).map(expenseRow)}</tbody></table>`);
    }
    return html`${summaryHtml()}${note ? html`<p class="report-note">${note}</p>` : ''}
      ${all.length ? '' : html`<p class="report-note">No expenses in this period.</p>`}${sheets}`;
  }

  async function saveAsPdf() {
    if (saving || !report) return;
    saving = true;
    draw();
    const sheet = document.createElement('div');
    sheet.id = 'reportPrint';
    sheet.className = 'report-print';
    sheet.setAttribute('aria-hidden', 'true');
    sheet.innerHTML = printHtml();
    document.body.appendChild(sheet);
    document.body.classList.add('printing-report');
    let path = null;
    try {
      path = await DB.saveReportPdf(report.from, report.to);
    } catch (err) {
      showToast(errorText(err) || 'The PDF could not be saved');
      return;
    } finally {
      sheet.remove();
      document.body.classList.remove('printing-report');
      saving = false;
      draw();
    }
    if (path) showToast('Saved the report as ' + path);
  }

  function show() {
    if (!choice) choice = defaultChoice(new Date());
    report = null;
    error = null;
    draw();
    el('repKind').focus();
    return load();
  }

  return { show: show, refresh: load, periodOf: periodOf, periodLabel: periodLabel, PAGE_SIZE: PAGE_SIZE };
})();

views.register('report', { show: reportView.show, refresh: reportView.refresh });
moreMenu.handle('report', function () { return views.show('report'); });
