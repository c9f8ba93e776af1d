// The shell on Windows: one Win32 window holding a WebView2 controller. The page is answered
// from the asset table on http://expenses.localhost/ through web-resource interception, the
// command bridge travels as string web messages (page_call.hpp), and the Win32 message loop
// runs until the window is closed. WebView2Loader.dll is loaded from beside the program, so a
// missing loader or runtime is a startup failure with its reason instead of the system's own
// error box. Every COM callback catches everything: nothing may unwind into WebView2.

#include "shell.hpp"

#include "basic_app_handle.hpp"
#include "bridge_script.hpp"
#include "com.hpp"
#include "navigation.hpp"
#include "page_call.hpp"
#include "services.hpp"
#include "wide.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "WebView2.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace shell {

namespace {

using expenses::win::narrow;
using expenses::win::widen;
using win::ComPtr;

constexpr wchar_t kWindowClass[] = L"ParvellaExpensesWindow";
constexpr int kAppIcon = 32512;
constexpr const char* kRuntimeMissing =
    "the Microsoft Edge WebView2 Runtime is not installed; get the Evergreen WebView2 Runtime from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again";

// One COM callback: IUnknown with its own count, and Invoke handing on to a function.
template <class Interface, const IID& Iid, class... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, Iid) || IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return fn_(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    ~Handler() = default;
    std::atomic<ULONG> refs_{1};
    std::function<HRESULT(Args...)> fn_;
};

// A new handler owned by the returned pointer; whoever it is handed to takes its own reference.
template <class Interface, const IID& Iid, class... Args, class Fn>
ComPtr<Interface> make_handler(Fn fn) {
    ComPtr<Interface> out;
    *out.put() = new Handler<Interface, Iid, Args...>(std::function<HRESULT(Args...)>(std::move(fn)));
    return out;
}

// A text WebView2 allocated for us.
class CoText {
public:
    CoText() = default;
    ~CoText() { ::CoTaskMemFree(p_); }
    CoText(const CoText&) = delete;
    CoText& operator=(const CoText&) = delete;
    LPWSTR* put() { return &p_; }
    std::string utf8() const { return p_ ? narrow(p_) : std::string(); }
    bool empty() const { return !p_ || !*p_; }

private:
    LPWSTR p_ = nullptr;
};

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

// Window size for a client area of width x height at 96 DPI.
SIZE outer_size(double width, double height) {
    RECT r{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    ::AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

struct Builder::State {
    bool opener = false;
    bool intercept_links = false;
    SetupFn setup;
    CommandHandler handler;

    std::unique_ptr<WinAppHandle> app;
    Loader loader;
    HWND window = nullptr;
    SIZE min_size{};
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    // Set once the web view exists and has been sent to the page, or could not be made.
    bool view_ready = false;
    std::optional<std::string> view_error;

    // Calls run one at a time: those that arrive while one is running (the save dialog runs a
    // modal loop of its own) wait here in order.
    bool busy = false;
    std::deque<std::string> pending;

    ~State() { close(); }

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
    HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* env, const WindowConfig& config);
    HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* made, const WindowConfig& config);
    void fit_view();
    void answer(const std::string& text);
    void drain();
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
            info->ptMinTrackSize = POINT{st->min_size.cx, st->min_size.cy};
            return 0;
        }
        break;
    case WM_SIZE:
        if (st) st->fit_view();
        return 0;
    case WM_DESTROY:
        if (st) st->window = nullptr;
        ::PostQuitMessage(0);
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

std::expected<void, RunError> Builder::State::create_window(const WindowConfig& config) {
    const auto fail = [](std::string why) { return std::unexpected(RunError{RunError::Kind::Window, std::move(why)}); };
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&wc)) return fail("cannot register the window class: " + expenses::os_error_text(static_cast<int>(::GetLastError())));

    const auto title = widen(config.title);
    const SIZE size = outer_size(config.width, config.height);
    min_size = outer_size(config.min_width, config.min_height);
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!config.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    // No position given: the system places the window.
    window = ::CreateWindowExW(0, kWindowClass, title ? title->c_str() : L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                               size.cx, size.cy, nullptr, nullptr, instance, this);
    if (!window) return fail("cannot create the window: " + expenses::os_error_text(static_cast<int>(::GetLastError())));
    ::ShowWindow(window, SW_SHOWDEFAULT);
    ::UpdateWindow(window);

    if (auto loaded = loader.load(); !loaded) return fail(loaded.error());
    CoText version;
    if (FAILED(loader.version(nullptr, version.put())) || version.empty()) return fail(kRuntimeMissing);

    const auto data_dir = local_data_dir(app->context().identity.identifier);
    if (!data_dir) return fail("cannot find the local application-data folder: " + data_dir.error());
    auto on_env = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                          ICoreWebView2Environment*>(
        [this, &config](HRESULT hr, ICoreWebView2Environment* env) { return on_environment(hr, env, config); });
    const HRESULT started = loader.create(nullptr, data_dir->c_str(), nullptr, on_env.get());
    if (FAILED(started)) return fail(started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? kRuntimeMissing : "cannot start WebView2: " + hresult_text(started));

    // The environment and the controller arrive through the message loop.
    MSG msg;
    while (!view_ready && !view_error) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // Closed before the web view was ready: the program ends as after any close.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return {};
        }
        if (got == -1) return fail("the message loop failed: " + expenses::os_error_text(static_cast<int>(::GetLastError())));
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (view_error) return fail(*view_error);
    return {};
}

HRESULT Builder::State::on_environment(HRESULT hr, ICoreWebView2Environment* env, const WindowConfig& config) {
    if (FAILED(hr) || !env) {
        fail_view(hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? kRuntimeMissing : "cannot start WebView2: " + hresult_text(hr));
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
        fail_view("cannot create the web view: " + hresult_text(hr));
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
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    settings->put_AreDevToolsEnabled(config.devtools ? TRUE : FALSE);
    settings->put_IsZoomControlEnabled(config.zoom_hotkeys ? TRUE : FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    ComPtr<ICoreWebView2Settings5> pinch;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5, pinch.put_void())) && pinch)
        pinch->put_IsPinchZoomEnabled(FALSE);

    // The application origin is answered here, before any network.
    const std::wstring filter = std::wstring(kHttpAppOrigin.begin(), kHttpAppOrigin.end()) + L"/*";
    ComPtr<ICoreWebView2_22> with_kinds;
    if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_22, with_kinds.put_void())) && with_kinds)
        with_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    else
        view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    EventRegistrationToken token{};
    view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                ComPtr<ICoreWebView2WebResourceRequest> request;
                CoText uri;
                if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put()))) return S_OK;
                const std::string url = uri.utf8();
                if (!is_origin_url(url, kHttpAppOrigin)) return S_OK;
                std::string path = url.substr(kHttpAppOrigin.size());
                path = path.substr(0, path.find_first_of("?#"));
                auto asset = app->context().assets(path);
                ComPtr<IStream> body;
                int status = 404;
                std::wstring headers;
                if (asset) {
                    status = 200;
                    *body.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()),
                                                      static_cast<UINT>(asset->body.size()));
                    const std::string& type = asset->content_type.empty() ? "application/octet-stream" : asset->content_type;
                    headers = L"Content-Type: " + std::wstring(type.begin(), type.end());
                }
                ComPtr<ICoreWebView2WebResourceResponse> response;
                if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), status, status == 200 ? L"OK" : L"Not Found",
                                                                     headers.c_str(), response.put())))
                    args->put_Response(response.get());
                return S_OK;
            })
            .get(),
        &token);

    // Only the application origin is ever shown in the window.
    view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                CoText uri;
                if (FAILED(args->get_Uri(uri.put())) || !is_origin_url(uri.utf8(), kHttpAppOrigin)) args->put_Cancel(TRUE);
                return S_OK;
            })
            .get(),
        &token);

    // No second window: a link the user opens in one goes to the system when the opener's rule
    // allows it; anything else opens nothing.
    view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2NewWindowRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                args->put_Handled(TRUE);
                CoText uri;
                BOOL user = FALSE;
                if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_IsUserInitiated(&user))) return S_OK;
                const std::string url = uri.utf8();
                const Navigation nav{.url = url, .new_window = true, .link_click = user != FALSE, .mouse_button = 1};
                if (decide_navigation(nav, intercept_links, kHttpAppOrigin) == NavigationDecision::OpenExternally) {
                    if (auto* opener_ptr = app->opener()) (void)opener_ptr->open_url(url);
                }
                return S_OK;
            })
            .get(),
        &token);

    // Nothing is ever downloaded.
    ComPtr<ICoreWebView2_4> with_downloads;
    if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_4, with_downloads.put_void())) && with_downloads)
        with_downloads->add_DownloadStarting(
            make_handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                    ICoreWebView2DownloadStartingEventArgs*>(
                [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                    args->put_Cancel(TRUE);
                    args->put_Handled(TRUE);
                    return S_OK;
                })
                .get(),
            &token);

    // The command bridge: only the top document of the application origin is answered (frames
    // post to their own frame objects, which have no handler here).
    view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                CoText source;
                CoText message;
                if (FAILED(args->get_Source(source.put())) || !is_origin_url(source.utf8(), kHttpAppOrigin)) return S_OK;
                if (FAILED(args->TryGetWebMessageAsString(message.put()))) return S_OK;
                pending.push_back(message.utf8());
                drain();
                return S_OK;
            })
            .get(),
        &token);

    // The page's own window.close() closes the window, and with it the program.
    view->add_WindowCloseRequested(
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler, IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*,
                IUnknown*>([this](ICoreWebView2*, IUnknown*) -> HRESULT {
            if (window) ::DestroyWindow(window);
            return S_OK;
        })
            .get(),
        &token);

    fit_view();
    controller->put_IsVisible(TRUE);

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

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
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
