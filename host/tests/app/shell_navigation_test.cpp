// Where the window may go: only the application origin loads; deliberate link clicks to web,
// mail and phone addresses go to the system; everything else is refused.
#include "navigation.hpp"

#include <gtest/gtest.h>

namespace {

using shell::decide_navigation;
using shell::Navigation;
using shell::NavigationDecision;

TEST(Navigation, OnlyTheExactAppOriginCounts) {
    for (const char* url : {"parvella://expenses.localhost", "parvella://expenses.localhost/",
                            "parvella://expenses.localhost/index.html?x#y", "parvella://expenses.localhost?q",
                            "parvella://expenses.localhost#top"})
        EXPECT_TRUE(shell::is_app_url(url)) << url;
    // Each of these differs in one part of the origin, such as host, port, scheme, user part or
    // the slashes, and the empty address counts as foreign too.
    for (const char* url : {"parvella://expenses.localhost.example/", "parvella://expenses.localhost:8080/",
                            "parvella://other/", "http://expenses.localhost/", "parvella://user@expenses.localhost/",
                            "parvella:expenses.localhost", "", "about:blank"})
        EXPECT_FALSE(shell::is_app_url(url)) << url;
}

TEST(Navigation, Decisions) {
    const auto load = NavigationDecision::Load;
    const auto out = NavigationDecision::OpenExternally;
    const auto no = NavigationDecision::Refuse;
    // Fields a row leaves out keep the defaults of Navigation, so a row with only a url is a
    // navigation without a link click, button or modifier key.
    struct Case {
        const char* what;
        Navigation nav;
        NavigationDecision want;
    };
    // To leave the window, an address needs the right scheme and a link click that asks for a new
    // window, through _blank, ctrl or shift. Button 1 and button 0, the keyboard, both qualify;
    // button 2, alt or meta spoils it. The same https address is thus refused on a plain click and
    // opened with ctrl.
    const Case cases[] = {
        {"the page itself", {.url = "parvella://expenses.localhost/index.html"}, load},
        {"app link in the same window", {.url = "parvella://expenses.localhost/x", .link_click = true, .mouse_button = 1}, load},
        {"app page in a new window", {.url = "parvella://expenses.localhost/", .new_window = true, .link_click = true, .mouse_button = 1}, no},
        {"script to the web", {.url = "https://example.org/"}, no},
        {"plain click on a web link", {.url = "https://example.org/", .link_click = true, .mouse_button = 1}, no},
        {"_blank web link", {.url = "https://example.org/", .new_window = true, .link_click = true, .mouse_button = 1}, out},
        {"_blank link by keyboard", {.url = "http://example.org/", .new_window = true, .link_click = true, .mouse_button = 0}, out},
        {"ctrl-click", {.url = "https://example.org/", .link_click = true, .mouse_button = 1, .ctrl = true}, out},
        {"shift-click mailto", {.url = "mailto:a@b.example", .link_click = true, .mouse_button = 1, .shift = true}, out},
        {"_blank tel", {.url = "tel:+15550100", .new_window = true, .link_click = true, .mouse_button = 1}, out},
        {"upper-case scheme", {.url = "HTTPS://example.org/", .new_window = true, .link_click = true, .mouse_button = 1}, out},
        {"middle button", {.url = "https://example.org/", .new_window = true, .link_click = true, .mouse_button = 2}, no},
        {"alt held", {.url = "https://example.org/", .new_window = true, .link_click = true, .mouse_button = 1, .alt = true}, no},
        {"meta held", {.url = "https://example.org/", .link_click = true, .mouse_button = 1, .ctrl = true, .meta = true}, no},
        {"window.open", {.url = "https://example.org/", .new_window = true}, no},
        {"_blank file link", {.url = "file:///etc/passwd", .new_window = true, .link_click = true, .mouse_button = 1}, no},
        {"_blank javascript link", {.url = "javascript:alert(1)", .new_window = true, .link_click = true, .mouse_button = 1}, no},
        {"data page", {.url = "data:text/html,x"}, no},
        {"about:blank", {.url = "about:blank"}, no},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.nav, true), c.want) << c.what;

    // Without interception nothing leaves: the web link is simply refused.
    Navigation blank_web{.url = "https://example.org/", .new_window = true, .link_click = true, .mouse_button = 1};
    // The "_blank web link" row above has the same navigation and goes out; only the second
    // argument differs here.
    EXPECT_EQ(decide_navigation(blank_web, false), no);
}

}  // namespace

// This test stands outside the unnamed namespace, yet the names brought in there by using
// declarations remain visible in the rest of the file.
TEST(Navigation, TheHttpOriginOfWebView2IsHeldTheSameWay) {
    const auto origin = shell::kHttpAppOrigin;
    for (const char* url : {"http://expenses.localhost", "http://expenses.localhost/", "http://expenses.localhost/db.js?x#y"})
        EXPECT_TRUE(shell::is_origin_url(url, origin)) << url;
    // The parvella address is foreign here: is_origin_url compares with the origin it is handed,
    // not with a fixed list of the app's own. Even the explicit port 80, the default for http,
    // makes the text differ and is refused.
    for (const char* url : {"https://expenses.localhost/", "http://expenses.localhost:80/", "http://expenses.localhost.example/",
                            "http://expenses.localhostx/", "parvella://expenses.localhost/", "http://127.0.0.1/"})
        EXPECT_FALSE(shell::is_origin_url(url, origin)) << url;

    // The third argument replaces the origin that may load; the calls above leave it out and get
    // the parvella one.
    EXPECT_EQ(decide_navigation({.url = "http://expenses.localhost/index.html"}, true, origin), NavigationDecision::Load);
    EXPECT_EQ(decide_navigation({.url = "parvella://expenses.localhost/index.html"}, true, origin), NavigationDecision::Refuse);
    // By scheme and click this would pass as a web link, since the app's own origin is http here.
    // It must be refused all the same, or the app's page would be handed to the system browser.
    EXPECT_EQ(decide_navigation({.url = "http://expenses.localhost/", .new_window = true, .link_click = true, .mouse_button = 1},
                                true, origin),
              NavigationDecision::Refuse);
    // The same click on another http host does go out, so the refusal above comes from the origin
    // and not from the scheme.
    EXPECT_EQ(decide_navigation({.url = "http://example.org/", .new_window = true, .link_click = true, .mouse_button = 1},
                                true, origin),
              NavigationDecision::OpenExternally);
}
