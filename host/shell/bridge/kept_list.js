// The list of expenses as the page last received it. The page's list_expenses call is asked of
// the host as what changed since the answer kept here: the host keeps its own copy up to date
// (list_expenses_changes), so the reload after a save, a delete or an undo carries and parses a
// few rows instead of the whole list. The page still gets list_expenses' exact answer, an array
// of its own each time; the rows in it are shared between answers, so they are frozen.
//
// `send(name, argsJson)` is the bridge's call to the host: a promise of the parsed result that
// rejects with the error text. Returns `answer(name, args)`: the promise of the answer when the
// page's call is list_expenses (with no arguments), otherwise null.
function keptList(send) {
  'use strict';
  var toJson = JSON.stringify;
  var freeze = Object.freeze;
  var isArray = Array.isArray;
  var RowSet = Set;
  var kept = null; // { version, rows } of the last answer

  function frozenRows(rows) {
    for (var i = 0; i < rows.length; i++) freeze(rows[i]);
    return rows;
  }

  // `rows` without the changed ids, then each new row put at its index; null when that does not
  // give the count the host has (the kept list was not the one it patched).
  function patchedRows(rows, answer) {
    var changed = new RowSet(answer.changed);
    var put = answer.rows;
    var out = [];
    var k = 0;
    for (var i = 0; i <= rows.length; i++) {
      while (k < put.length && put[k][0] === out.length) out.push(freeze(put[k++][1]));
      if (i < rows.length && !changed.has(rows[i].id)) out.push(rows[i]);
    }
    return k === put.length && out.length === answer.count ? out : null;
  }

  function listExpenses(fresh) {
    var base = fresh ? null : kept;
    var args = toJson({ since: base ? base.version : null });
    return send('list_expenses_changes', args).then(function (answer) {
      var rows = null;
      if (answer && isArray(answer.full)) rows = frozenRows(answer.full);
      else if (base && answer && isArray(answer.changed) && isArray(answer.rows)) rows = patchedRows(base.rows, answer);
      if (rows === null) {
        if (base === null) throw 'no answer from the host';
        return listExpenses(true);
      }
      kept = typeof answer.version === 'string' ? { version: answer.version, rows: rows } : null;
      return rows.slice();
    });
  }

  return function answer(name, args) {
    return args === undefined && String(name) === 'list_expenses' ? listExpenses(false) : null;
  };
}
