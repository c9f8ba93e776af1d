#pragma once

#include <string>
#include <string_view>

namespace shell::gtk {

inline constexpr std::string_view kBridgeHandler = "parvella";

// Runs at the start of every document of the top frame, before any page script. Messages
// carry a per-process token so that only code running in that frame can reach the host:
// a frame of another origin has its own `window.webkit` but never sees the token.
std::string bridge_script(std::string_view token);

}  // namespace shell::gtk
