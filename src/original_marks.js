// The original amount of an expense paid in another currency, shown under its converted amount in
// the list and the report ("CHF 120.00"). The host answers every such expense in one call, so a
// list of any length costs one answer, not one call per row.
'use strict';

// ISO codes carry no symbol of ours: the code itself, then the amount to the cent.
function originalText(mark) {
  return String(mark.currency) + ' ' + moneyFormat.format(num(mark.amount));
}

function originalMarkHtml(id) {
  const mark = Object.prototype.hasOwnProperty.call(detailMarks, id) ? detailMarks[id] : null;
  return mark ? html`<span class="original-mark">${originalText(mark)}</span>` : '';
}

// `answer` is the host's answer, when it was asked already. Without one the list shows no marks.
async function loadDetailMarks(answer) {
  try {
    setDetailMarks((await (answer || DB.expenseDetailMarks())) || {});
  } catch (err) {
    console.error(err);
    setDetailMarks({});
  }
}
