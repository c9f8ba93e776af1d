/*
 * Judges whether a database that would not open is damaged and, when a person agrees, puts the
 * newest good backup in its place. recover_damaged_database leads: it checks the file, looks for a
 * backup, asks through the prompt and then calls replace_damaged_database. The replacement first
 * builds, checks and flushes a complete copy under a temporary name, and after that it merely
 * renames. A Renames object records those renames and undoes them on any early return, so it has
 * to be told to keep them once the copy has the database's name.
 */
#include "backup/corrupt_recovery.hpp"

#include "db/connection.hpp"
#include "db/statement.hpp"
#include "files/temp_file.hpp"
#include "platform/platform.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace expenses {

namespace {

namespace fs = std::filesystem;

// Passing char8_t text makes the path read the bytes as UTF-8. A plain std::string would be read
// in the platform's narrow encoding, which on Windows can garble a folder name with accents.
fs::path fs_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The link itself is looked at, not its target, so a link pointing nowhere still counts as a name
// that is taken.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(fs_path(path), ec));
}

// Extended result codes hold the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and
// 267 & 0xff is 11, SQLITE_CORRUPT.
bool is_damage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The files SQLite keeps beside a database while it is in use, by the suffix of their names.
constexpr std::array<const char*, 3> kSideSuffixes = {"-wal", "-journal", "-shm"};

// What a rename to a name that must be free came to, as the recovery reports it.
std::expected<void, std::string> renamed_to_free_name(const std::expected<bool, std::string>& renamed,
                                                      const std::string& from, const std::string& to) {
    // Two outcomes count as failure here: an error from the system, and a plain false, which means
    // the target name was taken.
    if (!renamed) return std::unexpected("cannot rename " + from + ": " + renamed.error());
    if (!*renamed) return std::unexpected("cannot rename " + from + ": " + to + " already exists");
    return {};
}

// Renames done so far, undone (last first) unless kept.
class Renames {
public:
    Renames() = default;
    Renames(const Renames&) = delete;
    Renames& operator=(const Renames&) = delete;
    // Going backwards gives the database its name back before its companions, as it was renamed
    // after them. A destructor has nobody to report to, so the results are dropped.
    ~Renames() {
        if (kept_) return;
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) (void)rename_without_replacing(it->second, it->first);
    }
    std::expected<void, std::string> rename(const std::string& from, const std::string& to) {
        if (auto renamed = renamed_to_free_name(rename_without_replacing(from, to), from, to); !renamed) return renamed;
        // Recorded after the rename has succeeded, so the destructor does not try to undo one that
        // never happened.
        done_.emplace_back(from, to);
        return {};
    }
    void keep() { kept_ = true; }

private:
    std::vector<std::pair<std::string, std::string>> done_;
    bool kept_ = false;
};

// The backup copied into `dest_path` through the backup API, then checked.
std::expected<void, std::string> copy_backup(const std::string& backup_file, const std::string& dest_path) {
    auto source = Connection::open_read_only(backup_file);
    if (!source) return std::unexpected(source.error());
    auto dest = Connection::open(dest_path);
    if (!dest) return std::unexpected(dest.error());
    // The copy is invisible until renamed, so it needs no journal of its own; it is flushed once, at the end.
    if (auto r = exec_batch(dest->get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF"); !r) return r;
    sqlite3_backup* run = sqlite3_backup_init(dest->get(), "main", source->get(), "main");
    if (!run) return std::unexpected(std::string(sqlite3_errmsg(dest->get())));
    // -1 asks for all pages in a single step, so anything but SQLITE_DONE means the copy is
    // incomplete.
    const int rc = sqlite3_backup_step(run, -1);
    // Finish has to run after a failed step too, since it releases the backup object. It does not
    // repeat a step's SQLITE_BUSY, so both codes are looked at below.
    const int finished = sqlite3_backup_finish(run);
    if (rc != SQLITE_DONE || finished != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(dest->get())));
    if (const std::string check = quick_check(dest->get()); check != "ok")
        return std::unexpected("the copy failed its check: " + check);
    return {};
}

// No colons, which Windows refuses in file names: 9:05:02 on 7 March 2025 gives
// "2025-03-07-090502".
std::string stamp(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

}  // namespace

bool is_damaged_database(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs_path(path), ec)) return false;
    // Read-only and never created. Opening reads nothing yet: a failure there judges nothing.
    auto conn = Connection::open_read_only(path);
    if (!conn) return false;
    // No waiting: a file another program has locked answers at once, as locked.
    sqlite3_busy_timeout(conn->get(), 0);
    auto st = Statement::prepare(conn->get(), "PRAGMA quick_check");
    // Preparing may already read the file's header and schema, so damage can show here as well as
    // in the step. A lock or a read error is not damage and gives false.
    if (!st) return is_damage(sqlite3_extended_errcode(conn->get()));
    auto row = st->step();
    if (!row) return is_damage(sqlite3_extended_errcode(conn->get()));
    if (!*row) return false;
    auto text = st->text(0);
    // A sound file answers with the single row "ok"; any other text is a complaint, and a text
    // that cannot be read counts as damage too.
    return !text || *text != "ok";
}

std::string damaged_database_hint(const std::string& backups_folder) {
    return "The backups are in " + backups_folder +
           ". To restore one, move expenses.db away and put a copy of the backup in its place as expenses.db; "
           "started from the desktop menu, the program offers the newest backup itself.";
}

std::string no_backup_hint(const std::string& db_file) {
    return "There is no backup of expenses.db yet. The damaged file is " + db_file +
           "; move it elsewhere and start the program again to begin with an empty file, or ask for help to "
           "recover it.";
}

std::string readable_time(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return buf;
}

// Relies on list_backups giving the newest first, so the first copy that passes is the answer. A
// folder that cannot be listed is treated like one without backups.
std::optional<BackupInfo> newest_good_backup(const std::string& folder) {
    auto listed = list_backups(folder);
    if (!listed) return std::nullopt;
    for (auto& info : *listed) {
        if (info.error) continue;
        auto conn = Connection::open_read_only(join_path(folder, info.name));
        // The listing merely counted the expenses, which can succeed while other pages are
        // malformed, so the whole copy is checked before it is offered.
        if (conn && quick_check(conn->get()) == "ok") return std::move(info);
    }
    return std::nullopt;
}

std::expected<std::string, std::string> replace_damaged_database(const std::string& db_file,
                                                                 const std::string& backup_file, const LocalTime& now) {
    // Made in the database's own folder, so that taking the final name is a rename within one
    // folder and not a copy.
    auto temp = TempFile::create(db_file + ".restoring-", "", kSideSuffixes);
    if (!temp) return std::unexpected("cannot write beside " + db_file + ": " + temp.error());
    if (auto copied = copy_backup(backup_file, temp->path()); !copied) return std::unexpected(copied.error());
    // The copy was written with synchronous=OFF, so it must reach the disk before it takes the
    // database's name; otherwise a power cut could leave an incomplete file there.
    if (auto synced = sync_file(temp->path()); !synced) return std::unexpected(synced.error());

    // A name free for the damaged file and each of its companions.
    std::string kept = db_file + ".corrupt-" + stamp(now);
    // The name and all three suffixed forms must be free together, so the damaged file and its
    // companions keep matching names. If "expenses.db.corrupt-2025-03-07-090502" or, say, its
    // "-wal" exists, the next try ends in "-2", then "-3".
    for (int n = 2;; ++n) {
        bool free = !exists(kept);
        for (const char* suffix : kSideSuffixes) free = free && !exists(kept + suffix);
        if (free) break;
        kept = db_file + ".corrupt-" + stamp(now) + "-" + std::to_string(n);
    }

    // The companions go first: a journal left beside the new file would be played into it.
    Renames renames;
    for (const char* suffix : kSideSuffixes) {
        if (!exists(db_file + suffix)) continue;
        if (auto moved = renames.rename(db_file + suffix, kept + suffix); !moved) return std::unexpected(moved.error());
    }
    if (auto moved = renames.rename(db_file, kept); !moved) return std::unexpected(moved.error());
    // A file that has appeared under the database's name meanwhile makes this fail instead of
    // being overwritten; the return then lets `renames` put the old names back.
    if (auto moved = renamed_to_free_name(temp->commit_if_free(db_file), temp->path(), db_file); !moved)
        return std::unexpected(moved.error());
    // Must come after the copy has its final name: from here on the destructor undoes nothing.
    renames.keep();
    return utf8_of(fs_path(kept).filename());
}

std::expected<void, std::string> recover_damaged_database(const std::string& db_file, const std::string& backups,
                                                          const std::string& failure, RestorePrompt* prompt,
                                                          const LocalTime& now) {
    // A locked, missing or unreadable file is no reason to offer a backup, so its failure goes
    // back without a hint.
    if (!is_damaged_database(db_file)) return std::unexpected(failure);
    // The backups are pointed to only when one of them can be put back.
    const auto backup = newest_good_backup(backups);
    const std::string told = failure + "\n" + (backup ? damaged_database_hint(backups) : no_backup_hint(db_file));
    // Without a prompt the hint in the text is all the person gets; without a good backup there is
    // nothing to ask about.
    if (!prompt || !backup) return std::unexpected(told);
    const std::string when = readable_time(backup->time);
    if (!prompt->offer_restore(told, when)) return std::unexpected(told);
    if (auto replaced = replace_damaged_database(db_file, join_path(backups, backup->name), now); !replaced)
        return std::unexpected(told + "\nThe backup of " + when + " could not be restored: " + replaced.error());
    return {};
}

}  // namespace expenses
