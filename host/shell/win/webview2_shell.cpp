// The shell on Windows: one Win32 window holding a WebView2 controller. The page is answered
// from the asset table on http://expenses.localhost/ through web-resource interception, the
// command bridge travels as string web messages (page_call.hpp), and the Win32 message loop
// runs until the window is closed. WebView2Loader.dll is loaded from beside the program, so a
// missing loader or runtime is a startup failure with its reason instead of the system's own
// error box. Every COM callback catches everything: nothing may unwind into WebView2, and none
// runs a modal loop (WebView2 does not support one inside its event handlers): calls and links
// are posted to the window and run from its window procedure.

#include "shell.hpp"

#include "basic_app_handle.hpp"
#include "bridge_script.hpp"
#include "com.hpp"
#include "com_handler.hpp"
#include "navigation.hpp"
#include "page_call.hpp"
#include "services.hpp"
#include "wide.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "WebView2.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace shell {

namespace {

using expenses::win::widen;
using win::CoText;
using win::ComPtr;
using win::make_handler;

constexpr wchar_t kWindowClass[] = L"ParvellaExpensesWindow";
constexpr int kAppIcon = 32512;
// Posted to the window: run the page's calls waiting in order; open the links waiting.
constexpr UINT kRunCalls = WM_APP + 1;
constexpr UINT kOpenLinks = WM_APP + 2;
constexpr const char* kRuntimeMissing =
    "the Microsoft Edge WebView2 Runtime is not installed; get the Evergreen WebView2 Runtime from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again";
constexpr const char* kBrowserGone = "the WebView2 browser process ended unexpectedly; start the program again";
// The page's background, so nothing white or unpainted shows before the first paint.
constexpr COLORREF kBackground = RGB(0xf0, 0xf2, 0xf5);

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// WebView2Loader.dll from the program's own folder, and the two calls taken from it.
class Loader {
public:
    Loader() = default;
    ~Loader() {
        if (module_) ::FreeLibrary(module_);
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    std::expected<void, std::string> load() {
        module_ = ::LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
        if (!module_) return std::unexpected("cannot load WebView2Loader.dll: " + expenses::os_error_text(static_cast<int>(::GetLastError())));
        create = reinterpret_cast<CreateEnvironmentFn>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "CreateCoreWebView2EnvironmentWithOptions")));
        version = reinterpret_cast<BrowserVersionFn>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "GetAvailableCoreWebView2BrowserVersionString")));
        if (!create || !version) return std::unexpected(std::string("WebView2Loader.dll lacks the calls it should have"));
        return {};
    }

    CreateEnvironmentFn create = nullptr;
    BrowserVersionFn version = nullptr;

private:
    HMODULE module_ = nullptr;
};

// The per-monitor DPI calls of Windows 10 1607 and later, looked up so the program still starts
// on older systems (which scale the window themselves).
class DpiCalls {
public:
    DpiCalls() {
        if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
            for_window_ = reinterpret_cast<ForWindowFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
            adjust_ = reinterpret_cast<AdjustFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "AdjustWindowRectExForDpi")));
        }
    }
    UINT dpi(HWND window) const {
        const UINT got = for_window_ && window ? for_window_(window) : 0;
        return got ? got : USER_DEFAULT_SCREEN_DPI;
    }
    // Window size for a client area of width x height logical pixels at `dpi`.
    SIZE outer_size(double width, double height, DWORD style, UINT dpi) const {
        RECT r{0, 0, ::MulDiv(static_cast<int>(width), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
               ::MulDiv(static_cast<int>(height), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
        if (adjust_)
            adjust_(&r, style, FALSE, 0, dpi);
        else
            ::AdjustWindowRectEx(&r, style, FALSE, 0);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

private:
    using ForWindowFn = UINT(WINAPI*)(HWND);
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    ForWindowFn for_window_ = nullptr;
    AdjustFn adjust_ = nullptr;
};

using WinAppHandle = BasicAppHandle<win::WinSaveDialog, win::ShellUrlOpener, win::roaming_app_data_dir>;

// The per-user local (not roaming) application-data folder joined with the identifier: the
// web view's own data stays out of the roaming folder, which holds expenses.db alone.
std::expected<std::wstring, std::string> local_data_dir(const std::string& identifier) {
    PWSTR folder = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::wstring base = SUCCEEDED(hr) && folder ? folder : L"";
    ::CoTaskMemFree(folder);
    const auto id = widen(identifier);
    if (base.empty() || !id) return std::unexpected(std::string("unknown path"));
    return base + L"\\" + *id;
}

// The system's words for a failed call, and its code as Windows' documentation lists it.
std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    const std::string words = expenses::win::system_message(static_cast<unsigned long>(hr));
    return words.empty() ? std::string("error ") + code : words + " (" + code + ")";
}

// Only the loader's "no runtime found" means the runtime is missing; anything else is its own fault.
std::string start_failure(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? kRuntimeMissing : "cannot start WebView2: " + hresult_text(hr);
}

}  // namespace

struct Builder::State {
    bool opener = false;
    bool intercept_links = false;
    SetupFn setup;
    CommandHandler handler;

    std::unique_ptr<WinAppHandle> app;
    Loader loader;
    DpiCalls dpi;
    HBRUSH background = nullptr;
    HWND window = nullptr;
    DWORD style = WS_OVERLAPPEDWINDOW;
    double min_width = 0;
    double min_height = 0;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    // Set once the web view exists and has been sent to the page, or could not be made.
    bool view_ready = false;
    std::optional<std::string> view_error;
    // Only the event loop of run() ends when the window goes; before it, a failure destroys the
    // window and must leave no WM_QUIT behind to close the message box that tells why.
    bool looping = false;
    std::optional<std::string> run_error;
    bool minimized = false;

    // Calls run one at a time: those that arrive while one is running (the save dialog runs a
    // modal loop of its own) wait here in order.
    bool busy = false;
    std::deque<std::string> pending;
    std::deque<std::string> links;

    ~State() {
        close();
        if (background) ::DeleteObject(background);
    }

    // Lets go of the web view and the window while the thread's COM apartment still exists.
    void close() noexcept {
        view.reset();
        if (controller) controller->Close();
        controller.reset();
        environment.reset();
        if (window) ::DestroyWindow(window);
        window = nullptr;
    }

    std::expected<void, RunError> create_window(const WindowConfig& config);
    void fail_view(std::string why) {
        if (!view_error && !view_ready) view_error = std::move(why);
    }
    // False, with the failure noted, when a setup call failed.
    bool setup_ok(HRESULT hr, const char* what) {
        if (SUCCEEDED(hr)) return true;
        fail_view(std::string("cannot set up the web view: ") + what + ": " + hresult_text(hr));
        return false;
    }
    HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* env, const WindowConfig& config);
    HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* made, const WindowConfig& config);
    bool add_handlers();
    void fit_view();
    void fit_window(const WindowConfig& config);
    void answer(const std::string& text);
    void drain();
    void open_links();
    void end_run(std::string why);
};

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    auto* st = reinterpret_cast<Builder::State*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_GETMINMAXINFO:
        if (st) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            const SIZE min = st->dpi.outer_size(st->min_width, st->min_height, st->style, st->dpi.dpi(hwnd));
            info->ptMinTrackSize = POINT{min.cx, min.cy};
            return 0;
        }
        break;
    case WM_SIZE:
        if (st && st->controller) {
            // A minimised window's page stops drawing and its timers slow down.
            const bool now_minimized = wp == SIZE_MINIMIZED;
            if (now_minimized != st->minimized) st->controller->put_IsVisible(now_minimized ? FALSE : TRUE);
            st->minimized = now_minimized;
            st->fit_view();
        }
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        // Popups of the page (date pickers, suggestions) and accessibility follow the window.
        if (st && st->controller) st->controller->NotifyParentWindowPositionChanged();
        break;
    case WM_SETFOCUS:
        // Activating the window gives it the focus (DefWindowProc's WM_ACTIVATE): it belongs in
        // the page.
        if (st && st->controller) st->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lp);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case kRunCalls:
        if (st) st->drain();
        return 0;
    case kOpenLinks:
        if (st) st->open_links();
        return 0;
    case WM_DESTROY:
        if (st) {
            st->window = nullptr;
            if (st->looping) ::PostQuitMessage(0);
        }
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void Builder::State::fit_view() {
    if (!controller || !window) return;
    RECT bounds{};
    ::GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
}

// The configured client size at the window's DPI, no larger than the work area of its monitor.
void Builder::State::fit_window(const WindowConfig& config) {
    SIZE size = dpi.outer_size(config.width, config.height, style, dpi.dpi(window));
    RECT at{};
    ::GetWindowRect(window, &at);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        size.cx = std::min<LONG>(size.cx, work.right - work.left);
        size.cy = std::min<LONG>(size.cy, work.bottom - work.top);
        at.left = std::clamp<LONG>(at.left, work.left, work.right - size.cx);
        at.top = std::clamp<LONG>(at.top, work.top, work.bottom - size.cy);
    }
    ::SetWindowPos(window, nullptr, at.left, at.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::expected<void, RunError> Builder::State::create_window(const WindowConfig& config) {
    const auto fail = [](std::string why) { return std::unexpected(RunError{RunError::Kind::Window, std::move(why)}); };
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);

    if (!background) background = ::CreateSolidBrush(kBackground);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = kWindowClass;
    // A second run in one process finds the class there already.
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the window class: " + expenses::os_error_text(static_cast<int>(::GetLastError())));

    const auto title = widen(config.title);
    style = WS_OVERLAPPEDWINDOW;
    if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!config.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    min_width = config.min_width;
    min_height = config.min_height;
    // No position given: the system places the window; its size follows once its DPI is known.
    const SIZE size = dpi.outer_size(config.width, config.height, style, USER_DEFAULT_SCREEN_DPI);
    window = ::CreateWindowExW(0, kWindowClass, title ? title->c_str() : L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                               size.cx, size.cy, nullptr, nullptr, instance, this);
    if (!window) return fail("cannot create the window: " + expenses::os_error_text(static_cast<int>(::GetLastError())));
    fit_window(config);
    static_cast<win::WinSaveDialog&>(app->save_dialog()).set_owner(window);

    if (auto loaded = loader.load(); !loaded) return fail(loaded.error());
    CoText version;
    if (const HRESULT found = loader.version(nullptr, version.put()); FAILED(found)) return fail(start_failure(found));
    if (version.empty()) return fail(kRuntimeMissing);

    const auto data_dir = local_data_dir(app->context().identity.identifier);
    if (!data_dir) return fail("cannot find the local application-data folder: " + data_dir.error());
    auto on_env = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                          ICoreWebView2Environment*>(
        [this, &config](HRESULT hr, ICoreWebView2Environment* env) { return on_environment(hr, env, config); });
    const HRESULT started = loader.create(nullptr, data_dir->c_str(), nullptr, on_env.get());
    on_env.reset();
    if (FAILED(started)) return fail(start_failure(started));

    // The environment and the controller arrive through the message loop. The window stays
    // hidden until the web view is in it.
    MSG msg;
    while (!view_ready && !view_error && window) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // Someone else asked the thread to end: the program ends as after any close.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return {};
        }
        if (got == -1) return fail("the message loop failed: " + expenses::os_error_text(static_cast<int>(::GetLastError())));
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (view_error) return fail(*view_error);
    if (!window) return {};
    ::ShowWindow(window, SW_SHOWDEFAULT);
    ::UpdateWindow(window);
    fit_view();
    return {};
}

HRESULT Builder::State::on_environment(HRESULT hr, ICoreWebView2Environment* env, const WindowConfig& config) {
    if (FAILED(hr) || !env) {
        fail_view(start_failure(FAILED(hr) ? hr : E_POINTER));
        return S_OK;
    }
    env->AddRef();
    *environment.put() = env;
    if (!window) {
        fail_view("the window is gone");
        return S_OK;
    }
    auto on_made = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>(
        [this, &config](HRESULT made_hr, ICoreWebView2Controller* made) { return on_controller(made_hr, made, config); });
    if (const HRESULT started = env->CreateCoreWebView2Controller(window, on_made.get()); FAILED(started))
        fail_view("cannot create the web view: " + hresult_text(started));
    return S_OK;
}

HRESULT Builder::State::on_controller(HRESULT hr, ICoreWebView2Controller* made, const WindowConfig& config) {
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
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4, autofill.put_void())) && autofill &&
        (!setup_ok(autofill->put_IsGeneralAutofillEnabled(FALSE), "autofill") ||
         !setup_ok(autofill->put_IsPasswordAutosaveEnabled(FALSE), "password saving")))
        return S_OK;
    ComPtr<ICoreWebView2Settings5> pinch;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5, pinch.put_void())) && pinch &&
        !setup_ok(pinch->put_IsPinchZoomEnabled(FALSE), "pinch zoom"))
        return S_OK;

    // The application origin is answered here, before any network.
    const std::wstring filter = std::wstring(kHttpAppOrigin.begin(), kHttpAppOrigin.end()) + L"/*";
    ComPtr<ICoreWebView2_22> with_kinds;
    if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_22, with_kinds.put_void())) && with_kinds) {
        if (!setup_ok(with_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
                      "the request filter"))
            return S_OK;
    } else if (!setup_ok(view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                         "the request filter")) {
        return S_OK;
    }
    if (!add_handlers()) return S_OK;

    // The bridge is in place before the first document: navigate once it is added.
    const auto script = widen(webview2_bridge_script());
    const std::string& page = config.page;
    const auto start = widen(std::string(kHttpAppOrigin) + (page.starts_with("/") ? "" : "/") + page);
    if (!script || !start) {
        fail_view("the bridge script or the page address is not valid text");
        return S_OK;
    }
    const HRESULT added = view->AddScriptToExecuteOnDocumentCreated(
        script->c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            [this, url = *start](HRESULT script_hr, LPCWSTR) -> HRESULT {
                if (FAILED(script_hr)) {
                    fail_view("cannot add the command bridge: " + hresult_text(script_hr));
                    return S_OK;
                }
                if (!view) return S_OK;
                if (const HRESULT nav_hr = view->Navigate(url.c_str()); FAILED(nav_hr)) {
                    fail_view("cannot load the page: " + hresult_text(nav_hr));
                    return S_OK;
                }
                view_ready = true;
                return S_OK;
            })
            .get());
    if (FAILED(added)) fail_view("cannot add the command bridge: " + hresult_text(added));
    return S_OK;
}

// The web view's event handlers; false (with the failure noted) when one could not be added.
bool Builder::State::add_handlers() {
    EventRegistrationToken token{};
    const HRESULT served = view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                // Every request is answered: one left unanswered goes on to the network.
                ComPtr<ICoreWebView2WebResourceRequest> request;
                CoText uri;
                std::string url;
                if (SUCCEEDED(args->get_Request(request.put())) && request && SUCCEEDED(request->get_Uri(uri.put())))
                    url = uri.utf8();
                int status = 403;
                const wchar_t* reason = L"Forbidden";
                ComPtr<IStream> body;
                std::wstring headers;
                if (is_origin_url(url, kHttpAppOrigin)) {
                    std::string path = url.substr(kHttpAppOrigin.size());
                    path = path.substr(0, path.find_first_of("?#"));
                    auto asset = app->context().assets(path);
                    status = 404;
                    reason = L"Not Found";
                    if (asset) {
                        status = 200;
                        reason = L"OK";
                        *body.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()),
                                                          static_cast<UINT>(asset->body.size()));
                        const std::string& type = asset->content_type.empty() ? "application/octet-stream" : asset->content_type;
                        headers = L"Content-Type: " + std::wstring(type.begin(), type.end());
                    }
                }
                ComPtr<ICoreWebView2WebResourceResponse> response;
                if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), status, reason, headers.c_str(),
                                                                     response.put())))
                    args->put_Response(response.get());
                return S_OK;
            })
            .get(),
        &token);
    if (!setup_ok(served, "the request handler")) return false;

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
                if (decide_navigation(nav, intercept_links, kHttpAppOrigin) == NavigationDecision::OpenExternally &&
                    app->opener() && window) {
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

    // The command bridge: only the top document of the application origin is answered (frames
    // post to their own frame objects, which have no handler here). The call runs later, from
    // the window procedure: the save dialog's modal loop may not run inside this handler.
    const HRESULT messages = view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                CoText source;
                CoText message;
                if (FAILED(args->get_Source(source.put())) || !is_origin_url(source.utf8(), kHttpAppOrigin)) return S_OK;
                if (FAILED(args->TryGetWebMessageAsString(message.put())) || !window) return S_OK;
                pending.push_back(message.utf8());
                ::PostMessageW(window, kRunCalls, 0, 0);
                return S_OK;
            })
            .get(),
        &token);
    if (!setup_ok(messages, "the command bridge")) return false;

    // The page's own window.close() closes the window, and with it the program.
    const HRESULT closing = view->add_WindowCloseRequested(
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler, IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*,
                IUnknown*>([this](ICoreWebView2*, IUnknown*) -> HRESULT {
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

// The program cannot go on: the loop ends (from the window procedure, not inside a WebView2
// handler) and run() returns `why`.
void Builder::State::end_run(std::string why) {
    if (!run_error) run_error = std::move(why);
    if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
}

void Builder::State::answer(const std::string& text) {
    auto call = parse_web_call(text);
    std::string reply;
    if (call) {
        std::expected<std::string, std::string> outcome = std::unexpected(std::string("internal error"));
        try {
            outcome = route_page_call(*app, handler, call->name, call->args, call->url);
        } catch (...) {
            // A command that throws has already poisoned what it held; the page gets a text.
        }
        reply = web_answer(call->id, outcome);
    } else if (call.error().id) {
        reply = web_answer(*call.error().id, std::unexpected(call.error().message));
    } else {
        return;
    }
    // Answers carry no invalid UTF-8 (JSON text and the core's messages): widen cannot fail.
    if (const auto wide = widen(reply); wide && view) view->PostWebMessageAsString(wide->c_str());
}

void Builder::State::drain() {
    if (busy) return;
    busy = true;
    while (!pending.empty()) {
        const std::string next = std::move(pending.front());
        pending.pop_front();
        try {
            answer(next);
        } catch (...) {
            // Out of memory for one answer; the next call may still be answered.
        }
    }
    busy = false;
}

void Builder::State::open_links() {
    while (!links.empty()) {
        const std::string next = std::move(links.front());
        links.pop_front();
        if (auto* opener_ptr = app->opener()) (void)opener_ptr->open_url(next);
    }
}

Builder::Builder() : state_(std::make_unique<State>()) {}

Builder::~Builder() = default;

Builder& Builder::plugin_opener(bool intercept_links) {
    state_->opener = true;
    state_->intercept_links = intercept_links;
    return *this;
}

Builder& Builder::setup(SetupFn fn) {
    state_->setup = std::move(fn);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    state_->handler = std::move(handler);
    return *this;
}

std::expected<void, RunError> Builder::run(Context context) {
    State& st = *state_;
    const win::ComApartment apartment;
    struct CloseFirst {
        State& st;
        ~CloseFirst() { st.close(); }
    } close_first{st};
    st.app = std::make_unique<WinAppHandle>(std::move(context));
    if (st.opener) st.app->enable_opener();

    for (const auto& config : st.app->context().windows) {
        if (!config.create_at_start) continue;
        if (auto made = st.create_window(config); !made) return std::unexpected(made.error());
    }
    if (!st.window) return {};

    if (st.setup) {
        std::expected<void, std::string> done = std::unexpected(std::string("setup step failed"));
        try {
            done = st.setup(*st.app);
        } catch (const std::exception& e) {
            done = std::unexpected(std::string(e.what()));
        }
        if (!done) return std::unexpected(RunError{RunError::Kind::Setup, done.error()});
    }

    st.looping = true;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    st.looping = false;
    if (st.run_error) return std::unexpected(RunError{RunError::Kind::Shell, *st.run_error});
    return {};
}

void show_startup_failure(const std::string& message) {
    // Scripts and tests read standard error; a person who started the program from its icon
    // sees nothing there, so the reason goes into a message box too.
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE && ::GetFileType(err) != FILE_TYPE_UNKNOWN) return;
    const auto text = widen(message);
    ::MessageBoxW(nullptr, text ? text->c_str() : L"Parvella Expenses could not start.", L"Parvella Expenses",
                  MB_OK | MB_ICONERROR);
}

}  // namespace shell
