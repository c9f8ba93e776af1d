#include "slow_calls.hpp"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace shell {

void SlowCalls::push(SlowWork work, Reply reply) {
    if (stopped_) return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
        } catch (const std::system_error&) {
            // No thread to spare: the window waits for this one, as it did for every call before.
            reply(work(std::stop_token()));
            return;
        }
    }
    const std::uint64_t id = ++next_id_;
    replies_->emplace(id, std::move(reply));
    {
        std::lock_guard guard(mutex_);
        jobs_.push_back(Job{id, std::move(work)});
    }
    wake_.notify_one();
}

void SlowCalls::stop() {
    if (stopped_) return;
    stopped_ = true;
    std::deque<Job> dropped;
    {
        std::lock_guard guard(mutex_);
        dropped.swap(jobs_);
    }
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    // The replies hold the toolkit's objects: they go here, on the UI thread.
    replies_.reset();
}

void SlowCalls::run(std::stop_token stop) {
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job.emplace(std::move(jobs_.front()));
            jobs_.pop_front();
        }
        std::expected<std::string, std::string> answer = std::unexpected(std::string("internal error"));
        try {
            answer = job->work(stop);
        } catch (...) {
            // A slow part never throws; out of memory here leaves the answer above.
        }
        const std::uint64_t id = job->id;
        // What the work held goes on this thread, before the answer is posted.
        job.reset();
        if (stop.stop_requested()) return;
        try {
            post_([replies = std::weak_ptr<Replies>(replies_), id, answer = std::move(answer)]() mutable {
                const auto live = replies.lock();
                if (!live) return;
                const auto it = live->find(id);
                if (it == live->end()) return;
                Reply reply = std::move(it->second);
                live->erase(it);
                reply(std::move(answer));
            });
        } catch (...) {
            // Out of memory for the task: this call stays unanswered, the next ones are not.
        }
    }
}

}  // namespace shell
