#pragma once

// Where a navigation of the window may go. The window only ever shows the application origin;
// a link the user deliberately opens elsewhere goes to the system's default handler.

#include <string_view>

namespace shell {

// The fixed origin the page is served on. The scheme is registered with the web view as
// secure; nothing on it ever reaches the network.
inline constexpr std::string_view kAppScheme = "parvella";
inline constexpr std::string_view kAppHost = "expenses.localhost";
inline constexpr std::string_view kAppOrigin = "parvella://expenses.localhost";
// Where a web view cannot register a scheme of its own (WebView2), the page is served on a
// plain http origin under the same reserved name, answered by the host before any network.
inline constexpr std::string_view kHttpAppOrigin = "http://expenses.localhost";

// True when `url` (as the web view normalised it) is on `origin`: the same scheme, host and
// port, nothing in between.
bool is_origin_url(std::string_view url, std::string_view origin);
// On the application origin.
bool is_app_url(std::string_view url);

struct Navigation {
    std::string_view url;
    bool new_window = false;   // target _blank, window.open and the like
    bool link_click = false;   // the user activated a link
    unsigned mouse_button = 0; // 0 for the keyboard, 1 for the primary button
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

enum class NavigationDecision { Load, OpenExternally, Refuse };

NavigationDecision decide_navigation(const Navigation& nav, bool intercept_links,
                                     std::string_view origin = kAppOrigin);

}  // namespace shell
