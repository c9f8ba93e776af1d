// The shell core's worker for slow calls, on a backend whose UI thread is the test's own: a fast
// call is answered while a slow one runs, slow calls are answered in order and on the UI thread,
// and closing the window stops the running call, drops the waiting ones and answers none.

#include "shell_core.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <stop_token>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct NoServices final : shell::PlatformServices {
    std::expected<std::string, std::string> data_dir(const std::string&) const override {
        return std::unexpected(std::string("unknown path"));
    }
};

// What the worker and the test share, each change told to whoever waits.
class Board {
public:
    template <class Change>
    void change(Change&& what) {
        {
            std::lock_guard guard(mutex_);
            what();
        }
        changed_.notify_all();
    }
    // Waits, at most a bound far beyond any run, until `holds()` or a stop; false if neither came.
    template <class Holds>
    bool wait_for(Holds&& holds, std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, stop, 60s, holds) || stop.stop_requested();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
};

// A backend whose loop is the test's script; posted tasks wait until the script runs them.
struct ScriptedLoop final : shell::Backend {
    std::expected<void, shell::RunError> create_window(const shell::WindowConfig&) override { return {}; }
    bool has_window() const override { return true; }
    std::expected<void, shell::RunError> run_loop() override {
        script();
        return {};
    }
    void post(std::function<void()> task) override {
        board.change([&] { posted.push_back(std::move(task)); });
    }
    // Runs posted tasks on this (the UI) thread until `done()` holds; false if it never did.
    template <class Done>
    bool pump_until(Done&& done) {
        while (!done()) {
            if (!board.wait_for([&] { return !posted.empty(); })) return false;
            std::deque<std::function<void()>> tasks;
            board.change([&] { tasks.swap(posted); });
            for (auto& task : tasks) task();
        }
        return true;
    }

    std::function<void()> script;
    Board board;
    std::deque<std::function<void()>> posted;  // guarded by the board
};

// The calls the test's command table knows: "fast" answers at once; "slow N" is slow and waits
// for the test to open its gate; "endless" is slow and runs until it is told to stop.
class Table {
public:
    shell::CommandHandler handler() {
        return [this](shell::AppHandle&, std::string_view name,
                      std::string_view args) -> std::variant<shell::CallResult, shell::SlowWork> {
            if (name == "fast") return shell::CallResult("\"fast\"");
            if (name == "endless")
                return shell::SlowWork([this](std::stop_token stop) -> shell::CallResult {
                    board.change([&] { endless_started = true; });
                    board.wait_for([] { return false; }, stop);
                    board.change([&] { endless_stopped = stop.stop_requested(); });
                    return std::unexpected(std::string("stopped"));
                });
            return shell::SlowWork(
                [this, answer = "\"" + std::string(args) + "\""](std::stop_token) -> shell::CallResult {
                    board.wait_for([&] { return gate_open; });
                    board.change([&] { ran.push_back(answer); });
                    return answer;
                });
        };
    }

    Board board;
    bool gate_open = false;
    bool endless_started = false;
    bool endless_stopped = false;
    std::vector<std::string> ran;
};

shell::ShellOptions handled_by(shell::CommandHandler handler) {
    shell::ShellOptions options;
    options.handler = std::move(handler);
    return options;
}

shell::Context one_window() {
    shell::Context context;
    shell::WindowConfig window;
    window.label = "main";
    context.windows.push_back(window);
    return context;
}

TEST(SlowCalls, AFastCallIsAnsweredWhileSlowOnesRunAndTheyAnswerInOrderOnTheUiThread) {
    Table table;
    shell::ShellCore core(handled_by(table.handler()), one_window(), std::make_unique<NoServices>());
    ScriptedLoop loop;
    std::vector<std::string> answers;
    bool all_on_ui_thread = true;
    const auto ui = std::this_thread::get_id();
    auto reply = [&](shell::CallResult r) {
        all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui;
        answers.push_back(r ? *r : "error: " + r.error());
    };
    loop.script = [&] {
        core.call("slow", "1", reply);
        core.call("slow", "2", reply);
        core.call("fast", "", reply);
        // The slow ones wait at their gate: only the fast one has its answer.
        EXPECT_EQ(answers, std::vector<std::string>{"\"fast\""});
        table.board.change([&] { table.gate_open = true; });
        EXPECT_TRUE(loop.pump_until([&] { return answers.size() == 3; }));
    };
    ASSERT_TRUE(core.run(loop));
    EXPECT_EQ(answers, (std::vector<std::string>{"\"fast\"", "\"1\"", "\"2\""}));
    EXPECT_TRUE(all_on_ui_thread);
}

TEST(SlowCalls, ClosingStopsTheRunningCallDropsTheWaitingOnesAndAnswersNone) {
    Table table;
    shell::ShellCore core(handled_by(table.handler()), one_window(), std::make_unique<NoServices>());
    ScriptedLoop loop;
    int answered = 0;
    loop.script = [&] {
        core.call("endless", "", [&](shell::CallResult) { ++answered; });
        core.call("slow", "waiting", [&](shell::CallResult) { ++answered; });
        ASSERT_TRUE(table.board.wait_for([&] { return table.endless_started; }));
        // The window closes now, the endless call still running.
    };
    ASSERT_TRUE(core.run(loop));
    // run() has joined the worker: the endless call saw the stop, the waiting one never ran.
    EXPECT_TRUE(table.endless_stopped);
    EXPECT_TRUE(table.ran.empty());
    // Answers the worker posted before it stopped are never delivered.
    for (auto& task : loop.posted) task();
    EXPECT_EQ(answered, 0);
    core.call("fast", "", [&](shell::CallResult) { ++answered; });
    EXPECT_EQ(answered, 1) << "a fast call after the close is still answered";
}

TEST(SlowCalls, AThrowingCommandAnswersInternalError) {
    const shell::CommandHandler throwing = [](shell::AppHandle&, std::string_view,
                                              std::string_view) -> std::variant<shell::CallResult, shell::SlowWork> {
        throw std::runtime_error("boom");
    };
    shell::ShellCore core(handled_by(throwing), one_window(), std::make_unique<NoServices>());
    std::vector<std::string> answers;
    core.call("x", "", [&](shell::CallResult r) { answers.push_back(r ? *r : r.error()); });
    core.answer_web_call("5\n{\"name\":\"x\"}\n", [&](std::string text) { answers.push_back(text); });
    core.answer_web_call("5\n{\"name\":1}\n", [&](std::string text) { answers.push_back(text); });
    core.answer_web_call("garbage", [&](std::string text) { answers.push_back(text); });
    EXPECT_EQ(answers, (std::vector<std::string>{"internal error", "5!internal error", "5!the call has no name"}));
}

}  // namespace
