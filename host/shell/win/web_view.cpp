// The web view: its environment and controller arriving through the message loop, its settings,
// the bridge script added before the first document, and what happens when it closes or fails.

#include "webview2_backend.hpp"

#include "bridge_script.hpp"
#include "com_handler.hpp"
#include "navigation.hpp"
#include "page_printer.hpp"
#include "platform/win/wide.hpp"

namespace shell::win {

namespace {

using expenses::win::widen;

// Builds the browser view as a chain of callbacks: on_environment keeps the environment and asks
// for a controller, on_controller takes the view from it, applies settings, registers handlers and
// adds the bridge script, and that script's completion starts the navigation. A step that fails
// notes its reason through fail_view and ends the chain. The callbacks return S_OK even then, as
// the failure travels in view_error. Once view_ready is set fail_view ignores what it is told, so
// a browser process lost later is reported through end_run.
constexpr const char* kBrowserGone = "the WebView2 browser process ended unexpectedly; start the program again";

}  // namespace

HRESULT WebView2Backend::on_environment(HRESULT hr, ICoreWebView2Environment* env, const WindowConfig& config) {
    if (FAILED(hr) || !env) {
        // A success code that comes with a null pointer is reported as E_POINTER, since the text
        // of a success code would explain nothing.
        fail_view(start_failure(FAILED(hr) ? hr : E_POINTER));
        return S_OK;
    }
    // The callback's argument is borrowed, so it takes a reference of its own before the ComPtr
    // holds it.
    env->AddRef();
    *environment.put() = env;
    // The environment arrives later, through the message loop, and the window may have been
    // destroyed meanwhile; the controller needs it as its parent.
    if (!window) {
        fail_view("the window is gone");
        return S_OK;
    }
    // The handler runs after this function has returned and holds config by reference, so the
    // caller's config must stay alive until the controller has arrived.
    auto on_made = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>(
        [this, &config](HRESULT made_hr, ICoreWebView2Controller* made) { return on_controller(made_hr, made, config); });
    if (const HRESULT started = env->CreateCoreWebView2Controller(window, on_made.get()); FAILED(started))
        fail_view("cannot create the web view: " + hresult_text(started));
    return S_OK;
}

HRESULT WebView2Backend::on_controller(HRESULT hr, ICoreWebView2Controller* made, const WindowConfig& config) {
    if (FAILED(hr) || !made) {
        fail_view("cannot create the web view: " + hresult_text(FAILED(hr) ? hr : E_POINTER));
        return S_OK;
    }
    made->AddRef();
    *controller.put() = made;
    if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
        fail_view("the web view has no browser");
        return S_OK;
    }

    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(settings.put())) || !settings) {
        fail_view("the web view has no settings");
        return S_OK;
    }
    // The chain stops at the first refusal, which setup_ok has already noted, for example as
    // "cannot set up the web view: zoom keys: " and the system's text.
    if (!setup_ok(settings->put_IsScriptEnabled(TRUE), "scripts") ||
        !setup_ok(settings->put_IsWebMessageEnabled(TRUE), "web messages") ||
        !setup_ok(settings->put_AreDefaultScriptDialogsEnabled(TRUE), "script dialogs") ||
        !setup_ok(settings->put_AreDevToolsEnabled(config.devtools ? TRUE : FALSE), "developer tools") ||
        !setup_ok(settings->put_IsZoomControlEnabled(config.zoom_hotkeys ? TRUE : FALSE), "zoom keys") ||
        !setup_ok(settings->put_AreHostObjectsAllowed(FALSE), "host objects"))
        return S_OK;
    // Like the Linux edition's ephemeral storage: nothing typed is kept for later suggestions.
    // Runtimes older than these settings have neither.
    ComPtr<ICoreWebView2Settings4> autofill;
    // A runtime without the interface skips this block and start-up goes on; one that has it but
    // refuses a setting ends the set-up.
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4, autofill.put_void())) && autofill &&
        (!setup_ok(autofill->put_IsGeneralAutofillEnabled(FALSE), "autofill") ||
         !setup_ok(autofill->put_IsPasswordAutosaveEnabled(FALSE), "password saving")))
        return S_OK;
    ComPtr<ICoreWebView2Settings5> pinch;
    // Pinch zoom is turned off whatever config.zoom_hotkeys says; that option governs the zoom
    // control set above.
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5, pinch.put_void())) && pinch &&
        !setup_ok(pinch->put_IsPinchZoomEnabled(FALSE), "pinch zoom"))
        return S_OK;

    // The application origin is answered here, before any network.
    const std::wstring filter = std::wstring(kHttpAppOrigin.begin(), kHttpAppOrigin.end()) + L"/*";
    ComPtr<ICoreWebView2_22> with_kinds;
    // The newer call also covers requests made by workers, which the plain filter does not report;
    // older runtimes fall back to that one.
    if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_22, with_kinds.put_void())) && with_kinds) {
        if (!setup_ok(with_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
                      "the request filter"))
            return S_OK;
    } else if (!setup_ok(view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                         "the request filter")) {
        return S_OK;
    }
    // These come before the navigation below, so that the first document's own request already
    // finds its handler.
    if (!add_asset_handler() || !add_navigation_handlers() || !add_bridge_handler() || !add_lifecycle_handlers())
        return S_OK;
    if (auto* printer = static_cast<WinPagePrinter*>(core.app().desktop().page_printer))
        printer->attach(view.get(), environment.get());

    // The bridge is in place before the first document: navigate once it is added.
    const auto script = widen(webview2_bridge_script());
    const auto start = widen(page_url(kHttpAppOrigin, config));
    if (!script || !start) {
        fail_view("the bridge script or the page address is not valid text");
        return S_OK;
    }
    // Adding the script is asynchronous. The handler carries its own copy of the address, because
    // `start` is gone by the time it runs.
    const HRESULT added = view->AddScriptToExecuteOnDocumentCreated(
        script->c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            [this, url = *start](HRESULT script_hr, LPCWSTR) -> HRESULT {
                if (FAILED(script_hr)) {
                    fail_view("cannot add the command bridge: " + hresult_text(script_hr));
                    return S_OK;
                }
                // close() may have let go of the view while the script was being added; there is
                // then nothing to navigate and no failure to note.
                if (!view) return S_OK;
                if (const HRESULT nav_hr = view->Navigate(url.c_str()); FAILED(nav_hr)) {
                    fail_view("cannot load the page: " + hresult_text(nav_hr));
                    return S_OK;
                }
                view_ready = true;
                return S_OK;
            })
            .get());
    // This is a refusal of the request itself; a failure while adding the script reaches the
    // handler above instead.
    if (FAILED(added)) fail_view("cannot add the command bridge: " + hresult_text(added));
    return S_OK;
}

// Registers what answers the page's close request and the loss of a browser process. The tokens
// are not kept, so the handlers stay for the view's life, and they use `this`, which must outlive
// their last call.
bool WebView2Backend::add_lifecycle_handlers() {
    EventRegistrationToken token{};
    // The page's own window.close() closes the window, and with it the program.
    const HRESULT closing = view->add_WindowCloseRequested(
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler, IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*,
                IUnknown*>([this](ICoreWebView2*, IUnknown*) -> HRESULT {
            // Posted rather than sent, so the window procedure closes the window after this
            // WebView2 handler has returned.
            if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
            return S_OK;
        })
            .get(),
        &token);
    if (!setup_ok(closing, "the close handler")) return false;

    // A renderer that crashed or hangs gets the page again; without the browser process nothing
    // more can happen, and the person is told so.
    const HRESULT failures = view->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                ICoreWebView2ProcessFailedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                // Other kinds, such as a GPU process that exited, match neither branch and get no
                // action here.
                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                    end_run(kBrowserGone);
                else if ((kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                          kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) &&
                         view)
                    view->Reload();
                return S_OK;
            })
            .get(),
        &token);
    return setup_ok(failures, "the process-failure handler");
}

}  // namespace shell::win
