// The window: its class, size and DPI, its procedure (where the page's calls and links run,
// never inside a WebView2 handler), the wait for the web view before it is shown, and the loop.

#include "webview2_backend.hpp"

#include "com_handler.hpp"
#include "page_printer.hpp"
#include "services.hpp"
#include "platform/win/wide.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace shell::win {

namespace {

using expenses::win::widen;

constexpr wchar_t kWindowClass[] = L"ParvellaExpensesWindow";
constexpr int kAppIcon = 32512;
// The page's background, so nothing white or unpainted shows before the first paint.
constexpr COLORREF kBackground = RGB(0xf0, 0xf2, 0xf5);

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    auto* st = reinterpret_cast<WebView2Backend*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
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
        if (st) st->calls.drain([st](const std::string& text) { st->answer(text); });
        return 0;
    case kOpenLinks:
        if (st) st->open_links();
        return 0;
    case kRunPosted:
        if (st) st->run_posted();
        return 0;
    case kBringForward:
        // The second start let this program take the foreground (AllowSetForegroundWindow).
        if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
        ::SetForegroundWindow(hwnd);
        return 0;
    case WM_DESTROY:
        if (st) {
            if (!st->instance_id.empty()) ::RemovePropW(hwnd, st->instance_id.c_str());
            st->post_target = nullptr;
            st->window = nullptr;
            if (st->looping) ::PostQuitMessage(0);
        }
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// The window of this program's class that carries `instance`, or null.
HWND window_of(const std::wstring& instance) {
    struct Search {
        const std::wstring* instance;
        HWND found = nullptr;
    } search{&instance};
    ::EnumWindows(
        [](HWND hwnd, LPARAM p) noexcept -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            wchar_t name[64];
            if (::GetClassNameW(hwnd, name, 64) && std::wstring_view(name) == kWindowClass &&
                ::GetPropW(hwnd, s->instance->c_str())) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

WebView2Backend::WebView2Backend(ShellCore& c) : core(c) {}

WebView2Backend::~WebView2Backend() {
    close();
    if (background) ::DeleteObject(background);
}

bool WebView2Backend::hand_to_running(const std::string& name) {
    const auto wide = widen(name);
    if (!wide) return false;
    OwnedHandle mutex(::CreateMutexW(nullptr, FALSE, (L"Local\\" + *wide).c_str()));
    // Without the mutex there is no telling: this program runs on its own.
    if (!mutex) return false;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
        instance_mutex = std::move(mutex);
        instance_id = *wide;
        return false;
    }
    // The first program may not have made its window yet: it shows it soon of itself.
    if (const HWND running = window_of(*wide)) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(running, &pid);
        ::AllowSetForegroundWindow(pid);
        ::PostMessageW(running, kBringForward, 0, 0);
    }
    return true;
}

void WebView2Backend::close() noexcept {
    if (auto* printer = static_cast<WinPagePrinter*>(core.app().desktop().page_printer)) printer->attach(nullptr, nullptr);
    view.reset();
    if (controller) controller->Close();
    controller.reset();
    environment.reset();
    if (window) ::DestroyWindow(window);
    window = nullptr;
}

void WebView2Backend::fit_view() {
    if (!controller || !window) return;
    RECT bounds{};
    ::GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
}

// The configured client size at the window's DPI, no larger than the work area of its monitor.
void WebView2Backend::fit_window(const WindowConfig& config) {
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

std::expected<void, RunError> WebView2Backend::create_window(const WindowConfig& config) {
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
    if (!instance_id.empty()) ::SetPropW(window, instance_id.c_str(), window);
    post_target = window;
    fit_window(config);
    // The save and open dialogs are modal to the window.
    if (auto* dialog = static_cast<WinSaveDialog*>(core.app().desktop().save_dialog)) dialog->set_owner(window);
    if (auto* dialog = static_cast<WinOpenDialog*>(core.app().desktop().open_dialog)) dialog->set_owner(window);

    if (auto loaded = loader.load(); !loaded) return fail(loaded.error());
    CoText version;
    if (const HRESULT found = loader.version(nullptr, version.put()); FAILED(found)) return fail(start_failure(found));
    if (version.empty()) return fail(kRuntimeMissing);

    const auto data_dir = local_data_dir(core.context().identity.identifier);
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

// The program cannot go on: the loop ends (from the window procedure, not inside a WebView2
// handler) and run() returns `why`.
void WebView2Backend::end_run(std::string why) {
    if (!run_error) run_error = std::move(why);
    if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
}

void WebView2Backend::open_links() {
    while (!links.empty()) {
        const std::string next = std::move(links.front());
        links.pop_front();
        if (auto* opener_ptr = core.opener()) (void)opener_ptr->open_url(next);
    }
}

std::expected<void, RunError> WebView2Backend::run_loop() {
    looping = true;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    looping = false;
    if (run_error) return std::unexpected(RunError{RunError::Kind::Shell, *run_error});
    return {};
}

}  // namespace shell::win

namespace shell {

std::unique_ptr<Backend> make_backend(ShellCore& core) { return std::make_unique<win::WebView2Backend>(core); }

}  // namespace shell
