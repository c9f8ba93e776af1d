#include "bridge_script.hpp"

namespace shell {

namespace {

// Each transport defines `post(message)`: it sends { name, args } or { name, url } and returns
// a promise of the host's answer, either the result's JSON text or [error text]. It returns
// from the whole script when its engine's channel is missing, so the page shows its notice.
constexpr std::string_view kHead = R"JS((function () {
  'use strict';
  if (window.top !== window || window.__PARVELLA__) return;
)JS";

constexpr std::string_view kWebKitTransportHead = R"JS(
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[')JS";

constexpr std::string_view kWebKitTransportMiddle = R"JS('];
  if (!channel) return;
  var postMessage = channel.postMessage.bind(channel);
  var token = ')JS";

constexpr std::string_view kWebKitTransportTail = R"JS(';
  // The reply is the answer itself.
  function post(message) {
    message.token = token;
    return postMessage(message);
  }
)JS";

constexpr std::string_view kWebView2Transport = R"JS(
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function') return;
  var postMessage = webview.postMessage.bind(webview);
  var stringify = JSON.stringify;
  // A middle click on a link asks WebView2 for a new window that the host cannot tell from a
  // click with Ctrl or Shift: it opens nothing, as in the Linux edition.
  window.addEventListener('auxclick', function (event) {
    if (event.button === 1) event.preventDefault();
  }, true);
  var answerHead = /^(\d+)([:!])/;
  var waiting = Object.create(null);
  // Ids start anywhere below 2^52 in each document, so an answer meant for the document
  // before a reload cannot settle a call of this one.
  var nextId = Math.floor(Math.random() * 4503599627370496);

  // "<id>:<result JSON>" or "<id>!<error text>". The body is sliced off, not copied.
  webview.addEventListener('message', function (event) {
    var text = event.data;
    if (typeof text !== 'string') return;
    var head = answerHead.exec(text.slice(0, 24));
    if (!head || !(head[1] in waiting)) return;
    var settle = waiting[head[1]];
    delete waiting[head[1]];
    var body = text.slice(head[0].length);
    settle(head[2] === ':' ? body : [body]);
  });

  // Texts cross into UTF-8 on the host: a lone surrogate becomes U+FFFD, as it would there.
  function wellFormed(s) { return typeof s.toWellFormed === 'function' ? s.toWellFormed() : s; }

  // The id, a line of JSON with the name (and the opener's url), then the arguments' text.
  function post(message) {
    var id = String(nextId++);
    var headLine = { name: wellFormed(message.name) };
    if (message.url !== undefined) headLine.url = wellFormed(message.url);
    return new Promise(function (resolve) {
      waiting[id] = resolve;
      try {
        postMessage(id + '\n' + stringify(headLine) + '\n' + (message.args || ''));
      } catch (e) {
        delete waiting[id];
        throw e;
      }
    });
  }
)JS";

constexpr std::string_view kTail = R"JS(
  var parse = JSON.parse;
  var isArray = Array.isArray;
  function asText(e) {
    return typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e);
  }

  // Resolves with the host's value, rejects with its error text as a plain string. The result
  // travels as its JSON text, so the page sees the host's key order and numbers exactly.
  function send(message) {
    var pending;
    try { pending = post(message); } catch (e) { return Promise.reject(asText(e)); }
    return pending.then(function (answer) {
      if (isArray(answer) && typeof answer[0] === 'string') throw answer[0];
      if (typeof answer !== 'string' || answer === '') throw 'no answer from the host';
      try { return parse(answer); } catch (e) { throw asText(e); }
    }, function (e) { throw asText(e); });
  }

  // The list of expenses is asked for as what changed since the answer this document holds: the
  // host keeps its own copy up to date (list_expenses_changes), so the reload after a save, a
  // delete or an undo carries and parses a few rows instead of the whole list. The page still
  // gets list_expenses' exact answer, an array of its own each time; the rows in it are shared
  // between answers, so they are frozen.
  var toJson = JSON.stringify;
  var freeze = Object.freeze;
  var RowSet = Set;
  var heldList = null; // { version, rows } of the last answer

  function frozenRows(rows) {
    for (var i = 0; i < rows.length; i++) freeze(rows[i]);
    return rows;
  }

  // `rows` without the changed ids, then each new row put at its index; null when that does not
  // give the count the host has (the held list was not the one it patched).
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
    var base = fresh ? null : heldList;
    var args = toJson({ since: base ? base.version : null });
    return send({ name: 'list_expenses_changes', args: args }).then(function (answer) {
      var rows = null;
      if (answer && isArray(answer.full)) rows = frozenRows(answer.full);
      else if (base && answer && isArray(answer.changed) && isArray(answer.rows)) rows = patchedRows(base.rows, answer);
      if (rows === null) {
        if (base === null) throw 'no answer from the host';
        return listExpenses(true);
      }
      heldList = typeof answer.version === 'string' ? { version: answer.version, rows: rows } : null;
      return rows.slice();
    });
  }

  // Answers settle in the order of the calls, whatever path each took: the list's takes more
  // steps than the others (and a second request when its patch does not fit), and WebKit may
  // hand several replies over in one go, where the shorter paths would overtake it.
  var lastAnswer = Promise.resolve();
  function quiet() {}
  function inOrder(pending) {
    pending.then(quiet, quiet); // rejected before its turn is not an unhandled rejection
    function own() { return pending; }
    var answer = lastAnswer.then(own, own);
    lastAnswer = answer;
    return answer;
  }

  function invoke(name, args) {
    if (args === undefined && String(name) === 'list_expenses') return inOrder(listExpenses(false));
    var json = '';
    if (args !== undefined) {
      try { json = JSON.stringify(args); } catch (e) { return inOrder(Promise.reject(asText(e))); }
      if (json === undefined) json = '';
    }
    return inOrder(send({ name: String(name), args: json }));
  }

  function openUrl(url) {
    return inOrder(send({ name: 'open_link', url: String(url) }));
  }

  Object.defineProperty(window, '__PARVELLA__', {
    value: Object.freeze({ invoke: invoke, opener: Object.freeze({ openUrl: openUrl }) }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

}  // namespace

std::string webkit_bridge_script(std::string_view token) {
    std::string s;
    s.reserve(kHead.size() + kWebKitTransportHead.size() + kWebKitTransportMiddle.size() +
              kWebKitTransportTail.size() + kTail.size() + kWebKitBridgeHandler.size() + token.size());
    s.append(kHead)
        .append(kWebKitTransportHead)
        .append(kWebKitBridgeHandler)
        .append(kWebKitTransportMiddle)
        .append(token)
        .append(kWebKitTransportTail)
        .append(kTail);
    return s;
}

std::string webview2_bridge_script() {
    std::string s;
    s.reserve(kHead.size() + kWebView2Transport.size() + kTail.size());
    s.append(kHead).append(kWebView2Transport).append(kTail);
    return s;
}

}  // namespace shell
