#pragma once

// The worker that runs the page's slow calls (the command table's slow parts: a receipt's OCR takes
// seconds) off the UI thread, so that the window and every other call are answered meanwhile.
// One thread, started with the first slow call, runs them one at a time in order of arrival; each
// answer is posted back to the UI thread, where its reply is called.

#include "shell.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>

namespace shell {

// A call's answer, given on the UI thread.
using Reply = std::move_only_function<void(std::expected<std::string, std::string>)>;
// Hands a task to the UI thread; safe to call from any thread.
using PostToUi = std::function<void(std::function<void()>)>;

class SlowCalls {
public:
    // Everything but the constructor and the worker's own loop runs on the UI thread.
    explicit SlowCalls(PostToUi post) : post_(std::move(post)) {}
    ~SlowCalls() { stop(); }
    SlowCalls(const SlowCalls&) = delete;
    SlowCalls& operator=(const SlowCalls&) = delete;

    // Queues `work`; `reply` gets its answer later, on the UI thread. Without a thread to run it
    // on, the work runs now and is answered at once; after stop() it is dropped unanswered.
    void push(SlowWork work, Reply reply);

    // The window has closed: the running call is told to stop, the waiting ones are dropped, and
    // the thread is joined. No reply is called after this, nor is any posted answer delivered.
    void stop();

private:
    struct Job {
        std::uint64_t id;
        SlowWork work;
    };
    using Replies = std::unordered_map<std::uint64_t, Reply>;

    void run(std::stop_token stop);

    PostToUi post_;
    // The UI thread's: a posted answer finds its reply here while this object lives.
    std::shared_ptr<Replies> replies_ = std::make_shared<Replies>();
    std::uint64_t next_id_ = 0;
    bool stopped_ = false;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;  // guarded by mutex_
    std::jthread thread_;   // last: joined before the rest goes
};

}  // namespace shell
