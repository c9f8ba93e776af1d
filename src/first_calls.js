// The start's questions to the host: the business details, what the first view shows of the list
// (first_view: this month's first rows and count, and the summary's totals) and the receipt
// marks. Asked as soon as what they need is loaded, so that the host answers while the rest of
// the page's scripts load; app.js, loaded last, draws the first view from the answers.
'use strict';

function askFirstCalls() {
  const calls = {
    business: DB.getBusiness(),
    first: DB.firstView(monthKey(new Date()), firstScreenRows()),
    marks: DB.receiptMarks()
  };
  // Each is awaited by app.js; a refusal meanwhile is not an unhandled one.
  for (const name in calls) calls[name].catch(function () {});
  return calls;
}

const firstCalls = window.DB ? askFirstCalls() : null;
