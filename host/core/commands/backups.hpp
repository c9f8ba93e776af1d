#pragma once

// Backups on demand, their list, and putting one back: the commands over backup.hpp. The copies
// live in `backups/` beside the open database file.

#include "commands/dispatch.hpp"
#include "db/db_state.hpp"

#include <expected>
#include <string>

namespace expenses {

class DailyBackup;

// The backups folder of the file open behind `db`: `<its folder>/backups`.
std::expected<std::string, std::string> backups_folder_of(DbState& db);

// The handlers, named as their commands.
namespace commands {

// Makes a backup now, whatever the day, then prunes; answers its name as a JSON string.
CommandResult create_backup(DbState& db);
// Newest first: [{name, time, size, expenses, error?}].
CommandResult list_backups(DbState& db);
// Backs the current data up, puts backup `name` in its place, then prunes; answers
// {restored: <info>, previous: <info>}.
CommandResult restore_backup(DbState& db, const std::string& name);
// {running, error}: whether the automatic backup is still at work, and why it failed (once; null
// after that and when nothing failed). `daily` is null when none was started.
CommandResult backup_status(DailyBackup* daily);

}  // namespace commands

}  // namespace expenses
