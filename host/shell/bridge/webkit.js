// WebKit's transport: a script message handler with replies, named by `config.handler`. Every
// message carries `config.token`, the host's per-process token, so only code running in the
// top frame of the application origin can reach the host: a frame of another origin has its
// own `window.webkit` but never sees the token.
function webkitTransport(config) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[config.handler];
  if (!channel) return null;
  var postMessage = channel.postMessage.bind(channel);
  var token = config.token;
  // The reply is the answer itself.
  return function post(message) {
    message.token = token;
    return postMessage(message);
  };
}
