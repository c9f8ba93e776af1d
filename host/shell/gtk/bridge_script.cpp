/*
 * Builds the script that defines `window.__PARVELLA__`, by joining three JavaScript pieces around
 * the handler's name and the token. In the page, invoke and openUrl both go through send, which
 * adds the token, posts the message and turns the host's reply into a value or a rejection.
 */
#include "bridge_script.hpp"

namespace shell::gtk {

namespace {

// The piece ends in `handlers.`, so the name appended next has to be a plain JavaScript
// identifier.
constexpr std::string_view kHead = R"JS((function () {
  'use strict';
  if (window.top !== window || window.__PARVELLA__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.)JS";

// JSON.parse and Array.isArray are captured at document start, so a page replacing them later does
// not change how answers are read.
constexpr std::string_view kMiddle = R"JS(;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var isArray = Array.isArray;
  var token = ')JS";

// The array `["no row"]` rejects with the text no row; the string `[1,2]` is parsed and resolves
// to an array.
constexpr std::string_view kTail = R"JS(';
  function asText(e) {
    return typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e);
  }

  // Resolves with the host's value, rejects with its error text as a plain string.
  function send(message) {
    message.token = token;
    return post(message).then(function (answer) {
      // The result's JSON text, or its error text alone in an array.
      if (isArray(answer) && typeof answer[0] === 'string') throw answer[0];
      if (typeof answer !== 'string' || answer === '') throw 'no answer from the host';
      try { return parse(answer); } catch (e) { throw asText(e); }
    }, function (e) { throw asText(e); });
  }

  function invoke(name, args) {
    var json = '';
    if (args !== undefined) {
      try { json = JSON.stringify(args); } catch (e) { return Promise.reject(asText(e)); }
      if (json === undefined) json = '';
    }
    return send({ name: String(name), args: json });
  }

  function openUrl(url) {
    return send({ name: 'plugin:opener|open_url', url: String(url) });
  }

  Object.defineProperty(window, '__PARVELLA__', {
    value: Object.freeze({ invoke: invoke, opener: Object.freeze({ openUrl: openUrl }) }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view token) {
    std::string s;
    s.reserve(kHead.size() + kMiddle.size() + kTail.size() + 64);
    s.append(kHead).append(kBridgeHandler).append(kMiddle).append(token).append(kTail);
    return s;
}

}  // namespace shell::gtk
