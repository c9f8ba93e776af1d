// Where the web view may go: the application origin only; a link the user opens in a new window
// goes to the system when the opener's rule allows it; nothing is ever downloaded.

#include "webview2_backend.hpp"

#include "com_handler.hpp"
#include "navigation.hpp"

#include <utility>

namespace shell::win {

bool WebView2Backend::add_navigation_handlers() {
    EventRegistrationToken token{};
    // Only the application origin is ever shown in the window.
    const HRESULT navigating = view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                CoText uri;
                if (FAILED(args->get_Uri(uri.put())) || !is_origin_url(uri.utf8(), kHttpAppOrigin)) args->put_Cancel(TRUE);
                return S_OK;
            })
            .get(),
        &token);
    if (!setup_ok(navigating, "the navigation handler")) return false;

    // No second window: a link the user opens in one goes to the system when the opener's rule
    // allows it (later, from the window procedure); anything else opens nothing.
    const HRESULT new_windows = view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2NewWindowRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                args->put_Handled(TRUE);
                CoText uri;
                BOOL user = FALSE;
                if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_IsUserInitiated(&user))) return S_OK;
                std::string url = uri.utf8();
                const Navigation nav{.url = url, .new_window = true, .link_click = user != FALSE, .mouse_button = 1};
                if (decide_navigation(nav, core.intercept_links(), kHttpAppOrigin) == NavigationDecision::OpenExternally &&
                    core.opener() && window) {
                    links.push_back(std::move(url));
                    ::PostMessageW(window, kOpenLinks, 0, 0);
                }
                return S_OK;
            })
            .get(),
        &token);
    if (!setup_ok(new_windows, "the new-window handler")) return false;

    // Nothing is ever downloaded.
    ComPtr<ICoreWebView2_4> with_downloads;
    if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_4, with_downloads.put_void())) && with_downloads) {
        const HRESULT downloads = with_downloads->add_DownloadStarting(
            make_handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                    ICoreWebView2DownloadStartingEventArgs*>(
                [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                    args->put_Cancel(TRUE);
                    args->put_Handled(TRUE);
                    return S_OK;
                })
                .get(),
            &token);
        if (!setup_ok(downloads, "the download handler")) return false;
    }
    return true;
}

}  // namespace shell::win
