#pragma once

// A start whose expenses.db is damaged (not a database, or malformed). The failure says where the
// backups are and how to put one back, or, when there is no good backup, that there is none and
// where the damaged file is; where someone can be asked (the program started from a desktop
// menu), the newest good backup is offered in the damaged file's place. The damaged file is kept
// under another name, never removed. No GUI here: the asking is a RestorePrompt.

#include "backup/backup.hpp"

#include <expected>
#include <optional>
#include <string>

namespace expenses {

// Asks the person whether to put a backup in place of the damaged database.
class RestorePrompt {
public:
    virtual ~RestorePrompt() = default;
    // Shows `message` (the failure and its hint) with the choice "Restore the backup of WHEN" or
    // "Quit", `when` as readable_time gives it. True for restore; quitting or closing is false.
    virtual bool offer_restore(const std::string& message, const std::string& when) = 0;
};

// Whether the database file at `path` cannot be used because of what it holds (SQLite finds no
// database in it, or a malformed one), as opposed to a file that is locked, cannot be read or is
// missing. Only reads.
bool is_damaged_database(const std::string& path);

// The line that follows the failure when expenses.db is damaged and a good backup exists.
std::string damaged_database_hint(const std::string& backups_folder);
// The line that follows it when there is no good backup: none in the folder, or no folder.
std::string no_backup_hint(const std::string& db_file);

// "YYYY-MM-DD HH:MM"
std::string readable_time(const LocalTime& time);

// The newest backup in `folder` that opens and passes PRAGMA quick_check; none when there is none.
std::optional<BackupInfo> newest_good_backup(const std::string& folder);

// Puts the backup `backup_file` in place of the damaged `db_file`, as of `now`: the backup is
// copied through SQLite's backup API into a temporary beside `db_file` and checked; then the
// damaged file, and its -wal, -journal and -shm files when present, are renamed to
// `expenses.db.corrupt-YYYY-MM-DD-HHMMSS` (and that name with -wal... added), and the copy takes
// the database's name. Any failure puts every name back and leaves no temporary. Answers the name
// the damaged file now has (without its folder).
std::expected<std::string, std::string> replace_damaged_database(const std::string& db_file,
                                                                 const std::string& backup_file, const LocalTime& now);

// After opening `db_file` failed with `failure`: when the file is damaged and `prompt` is given
// and a good backup is in `backups`, offers it, and on restore puts it in place. Answers nothing
// when the backup is in place (the caller opens the file again), else the text the start fails
// with: `failure` as it was, followed on its own line by the hint that fits when the file is
// damaged (and by why the restore failed, when it did).
std::expected<void, std::string> recover_damaged_database(const std::string& db_file, const std::string& backups,
                                                          const std::string& failure, RestorePrompt* prompt,
                                                          const LocalTime& now);

}  // namespace expenses
