// WebView2's transport: `window.chrome.webview.postMessage` with the call's text, and the
// answer as a string `message` event carrying the call id (host/shell/page_call.hpp). The host
// answers only messages from the top document of the application origin, which it checks itself.
function webview2Transport() {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function') return null;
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

  // The id, a line of JSON with the name, then the arguments' text.
  return function post(message) {
    var id = String(nextId++);
    return new Promise(function (resolve) {
      waiting[id] = resolve;
      try {
        postMessage(id + '\n' + stringify({ name: message.name }) + '\n' + (message.args || ''));
      } catch (e) {
        delete waiting[id];
        throw e;
      }
    });
  };
}
