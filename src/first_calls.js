// The start's questions to the host: the business details, the tax settings, what the first view
// shows of the list (first_view: this month's first rows and count, and the summary's totals), the
// receipt marks and the original amounts of the expenses paid in another currency. Asked as soon as what they need is loaded, so that the host answers while the rest of
// the page's scripts load; app.js, loaded last, draws the first view from the answers.
'use strict';

function askFirstCalls() {
  const calls = {
    business: DB.getBusiness(),
    tax: DB.getTaxSettings(),
    first: DB.firstView(monthKey(new Date()), firstScreenRows()),
    marks: DB.receiptMarks(),
    originals: DB.expenseDetailMarks()
  };
  // Each is awaited by app.js; a refusal meanwhile is not an unhandled one.
  for (const name in calls) calls[name].catch(function () {});
  return calls;
}

const firstCalls = window.DB ? askFirstCalls() : null;
