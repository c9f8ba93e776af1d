// The Report's "Tax" section, on the screen and on paper: the period's tax by rate (net, tax,
// gross, the deductible part of the tax, the expenses with a line at that rate), the total, and
// the expenses with no tax recorded. The host adds it all up (tax_report); this only lays it out.
'use strict';

const reportTaxCount = new Intl.NumberFormat();

// Shown when tax is tracked, or when the period holds tax lines from a time it was.
function reportHasTax(taxReport) {
  return !!taxReport && (taxTracking() || taxReport.by_rate.length > 0);
}

function reportTaxHtml(t) {
  const rows = t.by_rate.map(function (r) {
    return html`<tr><th scope="row">${rateText(r.rate)}</th><td class="num">${money(r.net)}</td><td class="num">${money(r.tax)}</td>
      <td class="num">${money(r.gross)}</td><td class="num">${money(r.deductible_tax)}</td><td class="num">${reportTaxCount.format(r.count)}</td></tr>`;
  });
  const total = t.total;
  return html`<table class="report-table report-tax" id="repTax"><caption>Tax</caption>
    <thead><tr><th scope="col">Rate</th><th scope="col" class="num">Net</th><th scope="col" class="num">Tax</th>
    <th scope="col" class="num">Gross</th><th scope="col" class="num">Deductible tax</th><th scope="col" class="num">Expenses</th></tr></thead>
    <tbody>${rows.length ? rows : html`<tr><td colspan="6">No tax lines in this period</td></tr>`}</tbody>
    <tfoot><tr class="report-tax__total"><th scope="row">Total</th><td class="num">${money(total.net)}</td><td class="num">${money(total.tax)}</td>
    <td class="num">${money(total.gross)}</td><td class="num">${money(total.deductible_tax)}</td><td></td></tr>
    <tr class="report-tax__untaxed"><th scope="row">No tax recorded</th><td></td><td></td><td class="num">${money(t.untaxed.gross)}</td><td></td>
    <td class="num">${reportTaxCount.format(t.untaxed.count)}</td></tr></tfoot></table>`;
}
