#pragma once

// The page side of the command bridge: one script for every web view, with a small transport
// part per engine. Both define the same frozen global `__PARVELLA__` with `invoke` and
// `opener.openUrl`, whose promises resolve with the command's result (parsed from its exact
// JSON text) or reject with its error as a plain string. Each runs at the start of every
// document and does nothing outside the top frame.

#include <string>
#include <string_view>

namespace shell {

// WebKit: a script message handler with replies. Messages carry a per-process token, so only
// code running in the top frame of the application origin can reach the host: a frame of
// another origin has its own `window.webkit` but never sees the token.
inline constexpr std::string_view kWebKitBridgeHandler = "parvella";
std::string webkit_bridge_script(std::string_view token);

// WebView2: `window.chrome.webview.postMessage` with the call's text (web_message.hpp), and the
// answer as a string `message` event carrying the call id. The host answers only messages
// from the top document of the application origin, which it checks itself.
std::string webview2_bridge_script();

}  // namespace shell
