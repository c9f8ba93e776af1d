#include "backup/schedule.hpp"

#include "backup/backup.hpp"

#include <exception>
#include <utility>

namespace expenses {

DailyBackup::DailyBackup(DbState& db, std::string folder, LocalTime now, DailyBackupOptions options)
    : db_(db),
      folder_(std::move(folder)),
      options_(std::move(options)),
      thread_([this, now](std::stop_token stop) { run(std::move(stop), now); }) {}

void DailyBackup::run(std::stop_token stop, LocalTime now) noexcept {
    try {
        // Read here, not at start: a slow folder must not hold up the window either.
        if (!backup_due(folder_, now)) return finish(std::nullopt);
        BackupOptions options;
        options.pages_per_step = options_.pages_per_step;
        options.stop = stop;
        if (options_.between_steps) options.between_steps = [&] { options_.between_steps(stop); };
        auto made = create_backup(db_, folder_, now, options);
        if (!made) {
            // A stop is the program closing: nobody is left to tell, and nothing went wrong.
            if (made.error() == kBackupCancelled) return finish(std::nullopt);
            return finish(made.error());
        }
        // Housekeeping only: a failed prune is retried after the next backup.
        if (!stop.stop_requested()) (void)prune_backups(folder_);
        finish(std::nullopt);
    } catch (const std::exception& e) {
        finish(std::string(e.what()));
    } catch (...) {
        finish(std::string("unknown error"));
    }
}

void DailyBackup::finish(std::optional<std::string> error) {
    {
        std::lock_guard guard(mutex_);
        error_ = std::move(error);
        running_ = false;
    }
    finished_.notify_all();
}

BackupStatus DailyBackup::take_status() {
    std::lock_guard guard(mutex_);
    return {running_, std::exchange(error_, std::nullopt)};
}

bool DailyBackup::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock guard(mutex_);
    return finished_.wait_for(guard, timeout, [this] { return !running_; });
}

}  // namespace expenses
