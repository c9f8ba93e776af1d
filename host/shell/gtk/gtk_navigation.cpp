// Where the web view may go: the application origin is shown, qualifying link clicks go to the
// system's handler, and nothing is ever downloaded.

#include "gtk_backend.hpp"

#include "navigation.hpp"

namespace shell::gtk {

// Sorts each policy question from the web view into load, hand to the system or refuse. Responses
// are settled by MIME type alone; navigations and new-window requests are packed into a
// Navigation, and decide_navigation picks the outcome together with the core's intercept_links
// setting. Each path settles the decision before returning TRUE, which keeps WebKit's default
// handling from running.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) noexcept {
    auto* backend = static_cast<GtkBackend*>(data);
    try {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Show what can be shown; nothing is ever downloaded.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // This cast holds only because responses have already returned: the two remaining types,
        // navigation and new window, share this decision class.
        auto* nav_decision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav_decision);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        const guint mods = webkit_navigation_action_get_modifiers(action);
        // A click made by script has no user gesture, so link_click stays false for it. A missing
        // address becomes an empty one, and Super counts as Meta.
        Navigation nav{
            .url = uri ? uri : "",
            .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
            .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                          webkit_navigation_action_is_user_gesture(action),
            .mouse_button = webkit_navigation_action_get_mouse_button(action),
            .ctrl = (mods & GDK_CONTROL_MASK) != 0,
            .shift = (mods & GDK_SHIFT_MASK) != 0,
            .alt = (mods & GDK_MOD1_MASK) != 0,
            .meta = (mods & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
        };
        switch (decide_navigation(nav, backend->core.intercept_links())) {
        case NavigationDecision::Load:
            webkit_policy_decision_use(decision);
            break;
        case NavigationDecision::OpenExternally:
            webkit_policy_decision_ignore(decision);
            // Without an opener the link is simply dropped; a failed open is not reported either.
            if (auto* opener = backend->core.opener()) (void)opener->open_url(std::string(nav.url));
            break;
        case NavigationDecision::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
        }
    } catch (...) {
        // An exception counts as a refusal, so an address that could not be judged is not loaded.
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

}  // namespace shell::gtk
