#include "navigation.hpp"

#include "commands/links.hpp"

namespace shell {

bool is_origin_url(std::string_view url, std::string_view origin) {
    if (!url.starts_with(origin)) return false;
    // The origin must end here: "parvella://expenses.localhost.example/" or a port is elsewhere.
    const auto rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_app_url(std::string_view url) { return is_origin_url(url, kAppOrigin); }

NavigationDecision decide_navigation(const Navigation& nav, bool intercept_links, std::string_view origin) {
    // A second window is never opened, not even for the page itself; nor is the page handed to
    // the system's browser, where an http origin would otherwise qualify as a web link.
    if (is_origin_url(nav.url, origin)) return nav.new_window ? NavigationDecision::Refuse : NavigationDecision::Load;
    if (!intercept_links || !nav.link_click || nav.mouse_button > 1 || nav.alt || nav.meta)
        return NavigationDecision::Refuse;
    if (expenses::openable_scheme(nav.url) && (nav.new_window || nav.ctrl || nav.shift))
        return NavigationDecision::OpenExternally;
    return NavigationDecision::Refuse;
}

}  // namespace shell
