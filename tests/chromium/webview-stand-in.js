// Stands in for WebView2's `window.chrome.webview` in Chromium, in front of the test host
// (expenses-chromium-host): postMessage sends to the host, and the host's answers come back as
// `message` events whose `data` is the posted string, in order, as WebView2 delivers them.
// Like WebView2's, it exists in the top document only. Messages go over one WebSocket to the
// page's own origin; those posted before it opens wait for it.
(function () {
  'use strict';
  if (window.top !== window) return;
  var events = new EventTarget();
  var queue = [];
  var socket = new WebSocket('ws://' + location.host + '/.webview');
  socket.onopen = function () {
    while (queue.length) socket.send(queue.shift());
  };
  socket.onmessage = function (e) {
    events.dispatchEvent(new MessageEvent('message', { data: e.data }));
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (message) {
      // WebView2 sends any value as JSON; the host reads a string back with TryGetWebMessageAsString.
      var text = typeof message === 'string' ? message : JSON.stringify(message);
      if (socket.readyState === WebSocket.OPEN) socket.send(text);
      else queue.push(text);
    },
    addEventListener: events.addEventListener.bind(events),
    removeEventListener: events.removeEventListener.bind(events),
  };
})();
