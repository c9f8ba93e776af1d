// The command bridge over WebView2's string web messages: a call is taken from the handler,
// posted to the window, and begun and answered from the window procedure; a slow call's answer
// is posted to the window by the worker and sent from there.

#include "webview2_backend.hpp"

#include "com_handler.hpp"
#include "navigation.hpp"
#include "platform/win/wide.hpp"

namespace shell::win {

bool WebView2Backend::add_bridge_handler() {
    EventRegistrationToken token{};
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
                calls.push(message.utf8());
                ::PostMessageW(window, kRunCalls, 0, 0);
                return S_OK;
            })
            .get(),
        &token);
    return setup_ok(messages, "the command bridge");
}

void WebView2Backend::answer(const std::string& text) {
    // A slow call's answer comes later, from run_posted on this thread.
    core.answer_web_call(text, [this](std::string reply) {
        // Answers carry no invalid UTF-8 (JSON text and the core's messages): widen cannot fail.
        if (const auto wide = expenses::win::widen(reply); wide && view) view->PostWebMessageAsString(wide->c_str());
    });
}

void WebView2Backend::post(std::function<void()> task) {
    {
        std::lock_guard guard(posted_mutex);
        posted.push_back(std::move(task));
    }
    // Without the window the task stays, never run, and goes with the backend.
    if (HWND target = post_target.load()) ::PostMessageW(target, kRunPosted, 0, 0);
}

void WebView2Backend::run_posted() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard guard(posted_mutex);
        tasks.swap(posted);
    }
    for (auto& task : tasks) {
        try {
            task();
        } catch (...) {
            // Nothing unwinds into the window procedure; the other answers still go.
        }
    }
}

}  // namespace shell::win
