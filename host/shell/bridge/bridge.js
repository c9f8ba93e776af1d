// The page side of the command bridge, the same for every engine: the frozen global
// `__PARVELLA__` with `invoke` and `opener.openUrl`, whose promises resolve with the command's
// result (parsed from its exact JSON text) or reject with its error as a plain string. It runs
// at the start of every document and does nothing outside the top frame.
//
// The shell joins the parts into one script: `(bridge)(transport, keptList, config);`, with
// the engine's transport (webkit.js or webview2.js), the kept list (kept_list.js) and the
// transport's settings as JSON, with `slow`: the commands the host runs off its UI thread.
// `transport(config)` returns `post(message)`, which sends { name, args } and returns a promise of
// the host's answer, either the result's JSON text or [error text]; or null when the engine's
// channel is missing, so the page shows its notice.
function bridge(transport, keptList, config) {
  'use strict';
  if (window.top !== window || window.__PARVELLA__) return;
  var post = transport(config);
  if (!post) return;

  var parse = JSON.parse;
  var toJson = JSON.stringify;
  var isArray = Array.isArray;
  function asText(e) {
    return typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e);
  }
  // Texts cross into UTF-8 on the host: a lone surrogate becomes U+FFFD, as it would there.
  function wellFormed(s) { return typeof s.toWellFormed === 'function' ? s.toWellFormed() : s; }

  // Resolves with the host's value, rejects with its error text as a plain string. The result
  // travels as its JSON text, so the page sees the host's key order and numbers exactly.
  function send(name, args) {
    var pending;
    try { pending = post({ name: wellFormed(name), args: args }); } catch (e) { return Promise.reject(asText(e)); }
    return pending.then(function (answer) {
      if (isArray(answer) && typeof answer[0] === 'string') throw answer[0];
      if (typeof answer !== 'string' || answer === '') throw 'no answer from the host';
      try { return parse(answer); } catch (e) { throw asText(e); }
    }, function (e) { throw asText(e); });
  }

  var keptAnswer = keptList(send);

  // Answers settle in the order of the calls, whatever path each took: the list's takes more
  // steps than the others (and a second request when its patch does not fit), and WebKit may
  // hand several replies over in one go, where the shorter paths would overtake it.
  // A slow call (a receipt's scan takes seconds) settles after the calls made before it, but
  // the calls made after it do not wait for it: the host answers them meanwhile.
  var slow = Object.create(null);
  ((config && config.slow) || []).forEach(function (name) { slow[name] = true; });
  var lastAnswer = Promise.resolve();
  function quiet() {}
  function inOrder(pending, name) {
    pending.then(quiet, quiet); // rejected before its turn is not an unhandled rejection
    function own() { return pending; }
    var answer = lastAnswer.then(own, own);
    if (!slow[name]) lastAnswer = answer;
    return answer;
  }

  function invoke(name, args) {
    var kept = keptAnswer(name, args);
    if (kept) return inOrder(kept);
    var json = '';
    if (args !== undefined) {
      try { json = JSON.stringify(args); } catch (e) { return inOrder(Promise.reject(asText(e))); }
      if (json === undefined) json = '';
    }
    name = String(name);
    return inOrder(send(name, json), name);
  }

  // The page itself opens its link through DB.openUrl; this is the same command.
  function openUrl(url) {
    return inOrder(send('open_url', toJson({ url: wellFormed(String(url)) })));
  }

  Object.defineProperty(window, '__PARVELLA__', {
    value: Object.freeze({ invoke: invoke, opener: Object.freeze({ openUrl: openUrl }) }),
    enumerable: false, configurable: false, writable: false
  });
}
