#pragma once

// The daily automatic backup: after the program has started, once per calendar day at most, a
// copy of the open database is made on a thread of its own (backup.hpp shares the program's
// connection one step at a time, so the window keeps working), then old copies are pruned. The
// window closing stops a copy in progress; a failure is kept for the page to show once.

#include "backup/names.hpp"
#include "db/db_state.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace expenses {

// What the page asks with backup_status.
struct BackupStatus {
    bool running = false;
    // Why the last automatic backup failed; handed out once.
    std::optional<std::string> error;
};

struct DailyBackupOptions {
    int pages_per_step = 256;
    // Runs between two steps of the copy (tests hold a copy in progress with it).
    std::function<void(std::stop_token)> between_steps;
};

class DailyBackup {
public:
    // Starts at once on its own thread: makes the backup of `now` in `folder` unless one of that
    // day is there already. `db` must outlive this object. Throws std::system_error when no
    // thread can be started.
    DailyBackup(DbState& db, std::string folder, LocalTime now, DailyBackupOptions options = {});
    // Stops a copy in progress (its temporary is removed) and waits for the thread.
    ~DailyBackup() = default;
    DailyBackup(const DailyBackup&) = delete;
    DailyBackup& operator=(const DailyBackup&) = delete;

    // Whether the thread is still at work, and the failure not yet handed out (then cleared).
    BackupStatus take_status();
    // Until the thread has finished; false when `timeout` passed first.
    bool wait_for(std::chrono::milliseconds timeout);

private:
    void run(std::stop_token stop, LocalTime now) noexcept;
    void finish(std::optional<std::string> error);

    DbState& db_;
    const std::string folder_;
    const DailyBackupOptions options_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool running_ = true;               // guarded by mutex_
    std::optional<std::string> error_;  // guarded by mutex_
    // Last, so it is stopped and joined before the members it uses go.
    std::jthread thread_;
};

}  // namespace expenses
