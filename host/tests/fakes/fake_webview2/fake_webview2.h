#pragma once

// A recording stand-in for WebView2Loader.dll, for the window's tests under Wine (which has no
// WebView2 Runtime). It exports the loader's two calls, hands out fakes of the environment,
// controller, web view, settings and event arguments the shell uses, records every call made
// on them in order, and lets the test fire the web view's events. It renders nothing.
//
// Everything here runs on the window's thread. Texts handed out stay valid until the next call.

#include <stddef.h>

#ifdef FAKE_WEBVIEW2_BUILD
#define FAKE_WEBVIEW2_API extern "C" __declspec(dllexport)
#else
#define FAKE_WEBVIEW2_API extern "C" __declspec(dllimport)
#endif

// Forgets everything recorded and scripted: every call succeeds again.
FAKE_WEBVIEW2_API void fake_wv2_reset(void);
// The named call answers `hr` from now on. Names: a method's name ("put_IsScriptEnabled",
// "add_WebMessageReceived", "Navigate", "CreateCoreWebView2EnvironmentWithOptions", ...) or a
// completion ("environment_completed", "controller_completed", "script_completed"). A process
// that never calls fake_wv2_reset takes these from FAKE_WEBVIEW2_FAIL ("name=0x80070002;...").
FAKE_WEBVIEW2_API void fake_wv2_fail(const char* call, long hr);
// Whether the web view offers ICoreWebView2_22 (filters by request source kind); yes by default.
FAKE_WEBVIEW2_API void fake_wv2_offer_source_kinds(int yes);
// Called once from the message loop after each Navigate, as the page would start to load.
FAKE_WEBVIEW2_API void fake_wv2_when_navigated(void (*fn)(void*), void* ctx);

// The calls so far, one a line ("webview.Navigate http://...").
FAKE_WEBVIEW2_API const char* fake_wv2_log(void);
// What the shell did that WebView2 forbids (a modal loop inside an event handler, a handler
// still held after Close, an object released after CoUninitialize, an unexpected method), one a
// line; empty when nothing.
FAKE_WEBVIEW2_API const char* fake_wv2_violations(void);
// Fake objects not yet released to zero.
FAKE_WEBVIEW2_API int fake_wv2_live(void);
// Nonzero while one of the shell's handlers runs.
FAKE_WEBVIEW2_API int fake_wv2_in_handler(void);
// The window the controller was made for (an HWND).
FAKE_WEBVIEW2_API void* fake_wv2_parent(void);
// The script added with AddScriptToExecuteOnDocumentCreated.
FAKE_WEBVIEW2_API const wchar_t* fake_wv2_script(void);
// The texts posted with PostWebMessageAsString, in order.
FAKE_WEBVIEW2_API int fake_wv2_posted_count(void);
FAKE_WEBVIEW2_API const wchar_t* fake_wv2_posted(int i);

// Events, fired into the handlers the shell added; each answers what the handlers set.
struct fake_wv2_response {
    int answered;  // put_Response was called
    int status;
    const wchar_t* reason;
    const wchar_t* headers;
    const char* body;
    size_t body_size;
};
FAKE_WEBVIEW2_API void fake_wv2_request(const wchar_t* uri, struct fake_wv2_response* out);
// `text` null: a message that is not a string (its JSON is `json`).
FAKE_WEBVIEW2_API void fake_wv2_web_message(const wchar_t* source, const wchar_t* text, const wchar_t* json);
// Answers whether the navigation was cancelled.
FAKE_WEBVIEW2_API int fake_wv2_navigation_starting(const wchar_t* uri, int user_initiated);
// Answers whether the request was handled (no window of WebView2's own).
FAKE_WEBVIEW2_API int fake_wv2_new_window(const wchar_t* uri, int user_initiated);
// Answers 1 for Cancel set, plus 2 for Handled set.
FAKE_WEBVIEW2_API int fake_wv2_download(const wchar_t* uri);
FAKE_WEBVIEW2_API void fake_wv2_process_failed(int kind);
FAKE_WEBVIEW2_API void fake_wv2_window_close_requested(void);
