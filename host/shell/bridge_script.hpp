#pragma once

// The page side of the command bridge: one script for every web view (bridge/bridge.js), with
// a transport part per engine (bridge/webkit.js, bridge/webview2.js) and the kept list of
// expenses (bridge/kept_list.js), joined here. The shell only carries its calls and answers.

#include <string>
#include <string_view>

namespace shell {

// WebKit: a script message handler with replies, whose messages carry a per-process token.
inline constexpr std::string_view kWebKitBridgeHandler = "parvella";
std::string webkit_bridge_script(std::string_view token);

// WebView2: string web messages with a call id (page_call.hpp).
std::string webview2_bridge_script();

}  // namespace shell
