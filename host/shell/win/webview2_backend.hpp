#pragma once

// The shell on Windows: one Win32 window holding a WebView2 controller. The page is answered
// from the asset table on http://expenses.localhost/ through web-resource interception
// (webview2_assets.cpp), the window shows that origin alone (webview2_navigation.cpp), the
// command bridge travels as string web messages (webview2_bridge.cpp, page_call.hpp), and the
// Win32 message loop runs until the window is closed (window.cpp). WebView2Loader.dll is loaded
// from beside the program (webview2_loader.hpp). Every COM callback catches everything: nothing
// may unwind into WebView2, and none runs a modal loop (WebView2 does not support one inside its
// event handlers): calls and links are posted to the window and run from its window procedure.

#include "com.hpp"
#include "dpi.hpp"
#include "shell_core.hpp"
#include "webview2_loader.hpp"

#include <windows.h>

#include "WebView2.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace shell::win {

// Posted to the window: run the page's calls waiting in order; open the links waiting; come
// forward for a second start on the same data folder.
inline constexpr UINT kRunCalls = WM_APP + 1;
inline constexpr UINT kOpenLinks = WM_APP + 2;
inline constexpr UINT kBringForward = WM_APP + 3;
// Posted to the window by the worker of slow calls: run the tasks it handed over (their answers).
inline constexpr UINT kRunPosted = WM_APP + 4;

// A kernel object's handle, closed with its owner.
struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

class WebView2Backend final : public Backend {
public:
    explicit WebView2Backend(ShellCore& core);
    ~WebView2Backend() override;

    // window.cpp: the data folder's named mutex; the window carries the name as a property.
    bool hand_to_running(const std::string& instance) override;
    std::expected<void, RunError> create_window(const WindowConfig& config) override;
    bool has_window() const override { return window != nullptr; }
    void close_window() override { close(); }
    std::expected<void, RunError> run_loop() override;
    // From the worker of slow calls: the task waits here and the window runs it (window.cpp).
    void post(std::function<void()> task) override;
    void run_posted();

    // Lets go of the web view and the window while the thread's COM apartment still exists.
    void close() noexcept;

    void fail_view(std::string why) {
        if (!view_error && !view_ready) view_error = std::move(why);
    }
    // False, with the failure noted, when a setup call failed.
    bool setup_ok(HRESULT hr, const char* what) {
        if (SUCCEEDED(hr)) return true;
        fail_view(std::string("cannot set up the web view: ") + what + ": " + hresult_text(hr));
        return false;
    }
    // web_view.cpp: the environment, the controller and the web view's settings.
    HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* env, const WindowConfig& config);
    HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* made, const WindowConfig& config);
    // The web view's event handlers, each false (with the failure noted) when one could not be
    // added: webview2_assets.cpp, webview2_navigation.cpp, webview2_bridge.cpp, web_view.cpp.
    bool add_asset_handler();
    bool add_navigation_handlers();
    bool add_bridge_handler();
    bool add_lifecycle_handlers();
    // window.cpp
    void fit_view();
    void fit_window(const WindowConfig& config);
    void open_links();
    // The program cannot go on: the loop ends (from the window procedure, not inside a WebView2
    // handler) and run() returns `why`.
    void end_run(std::string why);
    // webview2_bridge.cpp: one call's answer, posted to the page.
    void answer(const std::string& text);

    ShellCore& core;
    // Freed after the apartment has ended, as the objects it made are gone by then.
    Loader loader;
    ComApartment apartment;
    DpiCalls dpi;
    HBRUSH background = nullptr;
    HWND window = nullptr;
    // Held while this program runs: a second start on the same data folder finds it.
    OwnedHandle instance_mutex;
    std::wstring instance_id;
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

    // The page's calls, run from the window procedure one at a time (the save dialog runs a
    // modal loop of its own), and the links waiting to go to the system.
    CallQueue<std::string> calls;
    std::deque<std::string> links;
    // The tasks posted from the worker, and the window they are posted to while it exists.
    std::mutex posted_mutex;
    std::deque<std::function<void()>> posted;  // guarded by posted_mutex
    std::atomic<HWND> post_target = nullptr;
};

}  // namespace shell::win
