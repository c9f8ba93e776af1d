/*
 * Turns backup work into commands that answer JSON text. Creating, listing and restoring first
 * derive the backups folder from the open database's path, then work there and hand error texts on
 * unchanged. Creating and restoring prune old copies only after they have succeeded. The status
 * command needs no folder, only the running daily backup.
 */
#include "commands/backups.hpp"

#include "backup/backup.hpp"
#include "backup/schedule.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace expenses {

namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

// An entry without an error has no error key at all, rather than a null one.
ordered_json info_json(const BackupInfo& info) {
    ordered_json out{{"name", info.name}, {"time", info.time.text()}, {"size", info.size}, {"expenses", info.expenses}};
    if (info.error) out["error"] = *info.error;
    return out;
}

// Texts from the system (a path, an error message) are not promised to be UTF-8; they must not
// make the answer fail.
std::string dump(const ordered_json& value) {
    // The default handler throws on invalid UTF-8; this one writes U+FFFD for the bad bytes
    // instead.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A made backup stays made: removing old copies is housekeeping, retried after the next one.
void prune_quietly(const std::string& folder) { (void)prune_backups(folder); }

}  // namespace

// For a database at /data/books.db the parent is /data, which gives /data/backups. The lock covers
// only the reading of the path.
std::expected<std::string, std::string> backups_folder_of(DbState& db) {
    auto file = db.with_lock([](Connection& conn) -> std::expected<std::string, std::string> {
        return conn.file_path();
    });
    if (!file) return std::unexpected(file.error());
    if (file->empty()) return std::unexpected(std::string("the database is not a file, so it has no backups"));
    // A path built from char8_t is read as UTF-8 on every platform, while one built from char
    // follows the code page on Windows, so the bytes go through u8string both ways.
    const std::u8string path(file->begin(), file->end());
    const std::u8string folder = fs::path(path).parent_path().u8string();
    return backups_folder(std::string(folder.begin(), folder.end()));
}

CommandResult commands::create_backup(DbState& db) {
    auto folder = backups_folder_of(db);
    if (!folder) return std::unexpected(folder.error());
    auto made = expenses::create_backup(db, *folder, local_time_now());
    if (!made) return std::unexpected(made.error());
    prune_quietly(*folder);
    return dump(made->name);
}

CommandResult commands::list_backups(DbState& db) {
    auto folder = backups_folder_of(db);
    if (!folder) return std::unexpected(folder.error());
    auto found = expenses::list_backups(*folder);
    if (!found) return std::unexpected(found.error());
    ordered_json out = ordered_json::array();
    for (const BackupInfo& info : *found) out.push_back(info_json(info));
    return dump(out);
}

CommandResult commands::restore_backup(DbState& db, const std::string& name) {
    auto folder = backups_folder_of(db);
    if (!folder) return std::unexpected(folder.error());
    auto done = expenses::restore_backup(db, *folder, name, local_time_now());
    if (!done) return std::unexpected(done.error());
    prune_quietly(*folder);
    return dump(ordered_json{{"restored", info_json(done->restored)}, {"previous", info_json(done->previous)}});
}

CommandResult commands::backup_status(DailyBackup* daily) {
    const BackupStatus status = daily ? daily->take_status() : BackupStatus{};
    ordered_json out{{"running", status.running}, {"error", nullptr}};
    // The key is present either way, null or text, unlike in info_json.
    if (status.error) out["error"] = *status.error;
    return dump(out);
}

}  // namespace expenses
