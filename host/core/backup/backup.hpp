#pragma once

// Backup copies of the open database in a folder of their own (`backups/` beside the file), made
// with SQLite's online backup API so the program keeps working while a copy is written, and put
// back through the same API on the open connection. Names and retention: backup_names.hpp and
// backup_retention.hpp.
//
// A copy is written under a temporary name in the same folder, checked (PRAGMA quick_check),
// flushed to the disk and only then renamed to its backup name, so a process killed at any moment
// leaves either a complete, checked copy or a temporary that is never listed.

#include "backup/names.hpp"
#include "db/db_state.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace expenses {

inline constexpr const char* kBackupCancelled = "the backup was cancelled";

struct BackupInfo {
    std::string name;                  // the file's name inside the backups folder
    LocalTime time;                    // when it was made, from its name
    std::uint64_t size = 0;            // bytes
    std::int64_t expenses = 0;         // rows of the copy's expenses table
    std::optional<std::string> error;  // set when the copy cannot be read; expenses is 0 then
};

struct BackupOptions {
    // Pages copied per step. The database lock is held for one step at a time, so a save on the
    // program's connection waits for at most one step.
    int pages_per_step = 256;
    // Checked between steps: a stop ends the copy with kBackupCancelled and removes the temporary.
    std::stop_token stop;
    // Runs between two steps, without the lock (progress, tests).
    std::function<void()> between_steps;
};

// `<data folder>/backups`.
std::string backups_folder(const std::string& data_folder);

// Copies the database behind `db` into `folder` (made when missing) as the backup of `now`; a
// name already taken in that second gets the next "-N" suffix. Errors: "cannot write a backup into
// FOLDER: " and the system's text (a full disk, a folder that cannot be written), kBackupCancelled,
// "the new backup failed its check: " and SQLite's first complaint, or "the backup failed: " and
// SQLite's text (say the database itself cannot be read).
std::expected<BackupInfo, std::string> create_backup(DbState& db, const std::string& folder, const LocalTime& now,
                                                     const BackupOptions& options = {});

// The backups in `folder`, newest first; none when the folder does not exist. Each copy is opened
// read-only to count its expenses; one that cannot be read is listed with its error rather than
// hidden, so a damaged copy shows as damaged. Temporaries and files not named as ours never show.
std::expected<std::vector<BackupInfo>, std::string> list_backups(const std::string& folder);

// Removes the copies the retention rule (backup_retention.hpp) does not keep, and temporaries
// left by a backup that was killed (older than an hour, so one being written now is spared).
// Files not named as ours are never touched. Answers the names of the removed backups.
std::expected<std::vector<std::string>, std::string> prune_backups(const std::string& folder);

// Whether the daily backup is still to be made: no backup in `folder` is dated `now`'s day.
bool backup_due(const std::string& folder, const LocalTime& now);

struct RestoreResult {
    BackupInfo restored;  // the copy whose data is now in the database
    BackupInfo previous;  // the backup of the data it replaced
};

// Puts the data of backup `name` into the database behind `db`, through the backup API on the open
// connection, after checking the copy and backing up the current data (as the backup of `now`).
// Errors: "no backup named NAME" (not one of our names, or no such file), "the backup NAME is
// damaged: " and what SQLite found, "the current data could not be backed up, so nothing was
// restored: " and why, "the backup NAME could not be restored: " and SQLite's text.
std::expected<RestoreResult, std::string> restore_backup(DbState& db, const std::string& folder,
                                                         const std::string& name, const LocalTime& now);

}  // namespace expenses
