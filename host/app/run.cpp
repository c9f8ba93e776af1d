#include "run.hpp"

#include "commands/backups.hpp"
#include "commands/command_state.hpp"
#include "context.hpp"
#include "backup/corrupt_recovery.hpp"
#include "db/db_state.hpp"
#include "platform/platform.hpp"
#include "setup.hpp"
#include "shell.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

namespace expenses::app {

namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

constexpr const char* kSetupFailed = "Failed to setup app: error encountered during setup hook: ";

// Whether anyone reads standard error (a terminal, a script, a test): else a failed start is also
// shown in a dialog, and a damaged expenses.db may be replaced by its backup on the spot.
bool standard_error_seen() {
    static const bool seen = expenses::standard_error_is_seen();
    return seen;
}

// The restore offer, in the shell's dialog, worded as standard error would word the failure.
class DialogPrompt final : public expenses::RestorePrompt {
public:
    bool offer_restore(const std::string& message, const std::string& when) override {
        declined_ = !shell::offer_restore(kSetupFailed + message, when);
        return !declined_;
    }
    // The person has already seen the failure and chosen to quit.
    bool declined() const { return declined_; }

private:
    bool declined_ = false;
};

// `told`: the person has seen this failure in a dialog already.
void report(const std::string& text, bool told = false) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (!standard_error_seen() && !told) shell::show_startup_failure(text);
}

struct ContextJob {
    std::optional<std::expected<shell::Context, std::string>> result;
};

void* build_context_thread(void* arg) noexcept {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->result = build_context();
    } catch (const std::exception& e) {
        job->result = std::unexpected(std::string(e.what()));
    } catch (...) {
        job->result = std::unexpected(std::string("unknown error"));
    }
    return nullptr;
}

// The context is built on its own thread so its stack need not fit the main thread's limit.
// Returns the process status to end with when it cannot be built.
std::expected<shell::Context, int> build_context_on_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextThreadStack);
    ContextJob job;
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        report("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)) + " (os error " +
               std::to_string(rc) + ")");
        return std::unexpected(kStartupFailure);
    }
    pthread_setname_np(thread, "build-context");
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        report("failed to create the generated application context: " +
               (job.result ? job.result->error() : std::string("no result")));
        return std::unexpected(kStartupFailure);
    }
    return std::move(**job.result);
}

}  // namespace

int run() {
    // Decided before anything is opened: a closed standard error's number would go to the next
    // file opened, and the text for standard error with it.
    (void)standard_error_seen();
    expenses::open_closed_standard_streams();
    shell::Builder builder;
    // Declared after the builder so that it goes first: its workers use the builder's DbState.
    CommandState state;
    DialogPrompt prompt;
    builder.plugin_opener(/*intercept_links=*/true);
    // Before the window: a damaged expenses.db may need the person's answer in a dialog, and the
    // page must not meet a program without its database meanwhile.
    builder.prepare([&prompt](shell::AppHandle& app) {
        return setup_app(app, standard_error_seen() ? nullptr : &prompt);
    });
    builder.setup([&state](shell::AppHandle& app) -> std::expected<void, std::string> {
        DbState* db = app.state<DbState>();
        if (!db) return {};
        // Asked before the list's worker takes the lock for its whole read.
        auto folder = backups_folder_of(*db);
        // The web view takes a while yet to start the page: the list is read meanwhile (without a
        // thread to spare, the page's call reads it itself).
        state.read_list_ahead(*db);
        // The day's backup runs beside the window; a failure is the page's to tell, never the
        // start's, and without a thread "Back up now" works meanwhile.
        if (folder) state.start_daily_backup(*db, *folder, local_time_now());
        return {};
    });
    builder.invoke_handler([&state](shell::AppHandle& app, std::string_view name, std::string_view args_json) {
        // The command table's slow parts run on the shell's worker.
        return begin_call(state.services(app.state<DbState>(), app.desktop()), name, args_json);
    });

    auto context = build_context_on_thread();
    if (!context) return context.error();

    auto ran = builder.run(std::move(*context));
    // The window is closed: a backup still copying stops now, before anything else is torn down.
    state.stop_daily_backup();
    if (ran) return 0;
    switch (ran.error().kind) {
    case shell::RunError::Kind::Setup:
        report(kSetupFailed + ran.error().message, prompt.declined());
        break;
    case shell::RunError::Kind::Window:
        report("Failed to setup app: " + ran.error().message);
        break;
    case shell::RunError::Kind::Shell:
        report("error while running the application: " + ran.error().message);
        break;
    }
    return kStartupFailure;
}

}  // namespace expenses::app
