#pragma once

// The part of the shell that every backend shares: the application handle over the backend's
// services, the order of startup (prepare, windows, setup, event loop), the page's calls begun one at
// a time, the slow ones finished on a worker (slow_calls.hpp), their routing and answers, and the
// asset table's answers. A backend supplies only what its toolkit does: start, create the window,
// close it, run the loop, post to its UI thread.

#include "shell.hpp"
#include "slow_calls.hpp"

#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The toolkit's side of the shell.
class Backend {
public:
    virtual ~Backend() = default;
    // Before anything else: true when another program already holds `instance`
    // (single_instance.hpp) and was asked to bring its window forward, so this one ends. False
    // when this program is the one, or when there is no telling (it then runs on its own).
    virtual bool hand_to_running(const std::string& instance) {
        (void)instance;
        return false;
    }
    // Starts the toolkit before any window exists.
    virtual std::expected<void, RunError> start() { return {}; }
    virtual std::expected<void, RunError> create_window(const WindowConfig& config) = 0;
    // False once the window is gone (closed while it was being made).
    virtual bool has_window() const = 0;
    // Setup failed: the window goes, and no loop is left to end.
    virtual void close_window() {}
    // The event loop, until the window is closed or the program is told to end.
    virtual std::expected<void, RunError> run_loop() = 0;
    // Runs `task` on the UI thread soon; called from the worker of slow calls. A task posted
    // when the loop no longer runs may never run.
    virtual void post(std::function<void()> task) = 0;
};

// The backend of the program this is linked into, on the given core.
std::unique_ptr<Backend> make_backend(ShellCore& core);

// Page calls that wait for the main thread, run one at a time: a call arriving while another
// runs (the save dialog runs a nested or modal loop) waits here, in order of arrival.
template <class Call>
class CallQueue {
public:
    void push(Call call) { pending_.push_back(std::move(call)); }

    // Runs every waiting call with `run`, unless a drain is already under way further up the
    // stack, which then runs them.
    template <class Run>
    void drain(Run&& run) {
        if (busy_) return;
        busy_ = true;
        while (!pending_.empty()) {
            Call next = std::move(pending_.front());
            pending_.pop_front();
            try {
                run(next);
            } catch (...) {
                // Out of memory for one answer; the next call may still be answered.
            }
        }
        busy_ = false;
    }

private:
    bool busy_ = false;
    std::deque<Call> pending_;
};

class ShellCore {
public:
    ShellCore(ShellOptions options, Context context, std::unique_ptr<PlatformServices> services);

    AppHandle& app() { return app_; }
    const Context& context() const { return app_.context(); }
    bool intercept_links() const { return options_.intercept_links; }

    // Hands over to the program already running on the same data folder, or runs prepare,
    // creates the configured windows, runs setup, then the backend's loop.
    std::expected<void, RunError> run(Backend& backend);

    // One call through the command table, answered through `reply` on the UI thread: at once, or,
    // when the table marks the command slow, once the worker has run its slow part (other calls
    // are answered meanwhile). Never throws: a command that throws answers "internal error". A
    // slow call still running when the loop ends is stopped and never answered.
    void call(std::string_view name, std::string_view args_json, Reply reply);
    // One call in the text form of WebView2's messages (page_call.hpp), answered with the
    // answer's text through `reply`; never when there is no call to answer.
    void answer_web_call(std::string_view text, std::move_only_function<void(std::string)> reply);

    // The asset at `path` on the application origin, its content type never empty.
    std::expected<AssetResponse, std::string> asset(std::string_view path) const;

    // The link opener, when the page may hand links to the system.
    expenses::UrlOpener* opener() const { return app_.desktop().opener; }

private:
    ShellOptions options_;
    AppHandle app_;
    Backend* backend_ = nullptr;  // the one run() runs on, while it runs
    // Last: stopped when the loop ends, before the backend and what the commands use go.
    SlowCalls slow_{[this](std::function<void()> task) {
        if (backend_) backend_->post(std::move(task));
    }};
};

// The address of `config`'s page on `origin`.
std::string page_url(std::string_view origin, const WindowConfig& config);

}  // namespace shell
