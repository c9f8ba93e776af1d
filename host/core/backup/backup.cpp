#include "backup/backup.hpp"

#include "backup/retention.hpp"
#include "db/connection.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "files/temp_file.hpp"
#include "platform/platform.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

namespace expenses {

namespace {

namespace fs = std::filesystem;

// SQLite reports a full disk as SQLITE_FULL without the system's error number; this is its number.
#ifdef _WIN32
constexpr int kDiskFull = 112;  // ERROR_DISK_FULL
#else
constexpr int kDiskFull = ENOSPC;
#endif

// A temporary older than this belongs to a backup that will never finish.
constexpr auto kStaleTemporary = std::chrono::hours(1);
// How long a step waits out another program's lock on the file before giving up.
constexpr auto kBusyRetry = std::chrono::milliseconds(5);
constexpr int kBusyRetries = 1000;

fs::path fs_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

template <class Fn>
class ScopeExit {
public:
    explicit ScopeExit(Fn fn) : fn_(std::move(fn)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { fn_(); }

private:
    Fn fn_;
};

// One run of SQLite's online backup from `source` into `dest`; finished exactly once.
class OnlineBackup {
public:
    static std::expected<OnlineBackup, std::string> start(sqlite3* dest, sqlite3* source) {
        sqlite3_backup* handle = sqlite3_backup_init(dest, "main", source, "main");
        if (!handle) return std::unexpected(std::string(sqlite3_errmsg(dest)));
        return OnlineBackup(handle);
    }
    OnlineBackup(OnlineBackup&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OnlineBackup& operator=(OnlineBackup&&) = delete;
    ~OnlineBackup() { finish(); }

    int step(int pages) { return sqlite3_backup_step(handle_, pages); }
    // SQLITE_OK, or the first error of the run (also left in the destination connection).
    int finish() { return handle_ ? sqlite3_backup_finish(std::exchange(handle_, nullptr)) : SQLITE_OK; }

private:
    explicit OnlineBackup(sqlite3_backup* handle) noexcept : handle_(handle) {}
    sqlite3_backup* handle_;
};

std::expected<std::int64_t, std::string> count_expenses(sqlite3* db) {
    auto st = Statement::prepare(db, "SELECT count(*) FROM expenses");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    return st->id(0);
}

// The text for a step that failed with `rc`: the system's own for a write the disk refused.
std::string step_error(int rc, sqlite3* dest) {
    if ((rc & 0xff) == SQLITE_FULL) return os_error_text(kDiskFull);
    if ((rc & 0xff) == SQLITE_IOERR && sqlite3_system_errno(dest) != 0)
        return os_error_text(sqlite3_system_errno(dest));
    return sqlite3_errstr(rc);
}

bool is_write_failure(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
           primary == SQLITE_CANTOPEN;
}

struct FolderEntry {
    std::string name;
    fs::path path;
    bool regular;
};

// The folder's entries; none when it does not exist.
std::expected<std::vector<FolderEntry>, std::string> entries_of(const std::string& folder) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    fs::directory_iterator it(fs_path(folder), ec);
    if (ec == std::errc::no_such_file_or_directory) return out;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        out.push_back({utf8_of(it->path().filename()), it->path(), it->is_regular_file(type_ec)});
    }
    if (ec)
        return std::unexpected("cannot read the backups folder " + folder + ": " + ec.message() + " (os error " +
                               std::to_string(ec.value()) + ")");
    return out;
}

}  // namespace

std::string backups_folder(const std::string& data_folder) { return join_path(data_folder, "backups"); }

std::expected<BackupInfo, std::string> create_backup(DbState& db, const std::string& folder, const LocalTime& now,
                                                     const BackupOptions& options) {
    const auto cannot_write = [&](const std::string& why) {
        return std::unexpected("cannot write a backup into " + folder + ": " + why);
    };
    if (auto made = create_folders(folder); !made) return cannot_write(made.error());
    // Written under a temporary name until it is whole, so no half-written copy is ever listed.
    auto partial = TempFile::create(join_path(folder, kTemporaryPrefix), kTemporarySuffix);
    if (!partial) return cannot_write(partial.error());

    auto opened = Connection::open(partial->path());
    if (!opened) return cannot_write(opened.error());
    std::optional<Connection> dest(std::move(*opened));
    // The copy is invisible until renamed, so it needs no journal of its own; it is flushed once, at the end.
    if (auto r = exec_batch(dest->get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF"); !r) return cannot_write(r.error());

    // The run is tied to the program's connection: it is started, stepped and finished under the
    // lock, and only one step at a time holds it. Saves made on that connection between steps are
    // carried into the copy by SQLite itself.
    std::optional<OnlineBackup> copy;
    const auto finish = [&] {
        return db.with_lock([&](Connection&) -> std::expected<int, std::string> { return copy ? copy->finish() : SQLITE_OK; });
    };
    ScopeExit finish_on_every_path([&] { (void)finish(); });
    if (auto started = db.with_lock([&](Connection& source) -> std::expected<void, std::string> {
            auto run = OnlineBackup::start(dest->get(), source.get());
            if (!run) return std::unexpected(run.error());
            copy.emplace(std::move(*run));
            return {};
        });
        !started)
        return std::unexpected("the backup failed: " + started.error());

    const int pages = std::max(1, options.pages_per_step);
    for (int busy = 0;;) {
        if (options.stop.stop_requested()) return std::unexpected(std::string(kBackupCancelled));
        auto stepped = db.with_lock([&](Connection&) -> std::expected<int, std::string> { return copy->step(pages); });
        if (!stepped) return std::unexpected("the backup failed: " + stepped.error());
        const int rc = *stepped;
        if (rc == SQLITE_DONE) break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // Another program holds the file's lock; the busy handler does not cover the source.
            if (++busy > kBusyRetries) return std::unexpected(std::string("the backup failed: ") + sqlite3_errstr(rc));
            std::this_thread::sleep_for(kBusyRetry);
            continue;
        }
        if (rc != SQLITE_OK) {
            (void)finish();
            if (is_write_failure(rc)) return cannot_write(step_error(rc, dest->get()));
            return std::unexpected(std::string("the backup failed: ") + sqlite3_errstr(rc));
        }
        busy = 0;
        if (options.between_steps) options.between_steps();
    }
    if (auto done = finish(); !done || *done != SQLITE_OK)
        return std::unexpected("the backup failed: " + (done ? std::string(sqlite3_errstr(*done)) : done.error()));

    if (const std::string check = quick_check(dest->get()); check != "ok")
        return std::unexpected("the new backup failed its check: " + check);
    auto expenses = count_expenses(dest->get());
    if (!expenses) return std::unexpected("the new backup failed its check: " + expenses.error());
    dest.reset();
    if (auto synced = sync_file(partial->path()); !synced) return cannot_write(synced.error());

    BackupName name{now, 1};
    for (;; ++name.sequence) {
        auto renamed = partial->commit_if_free(join_path(folder, name.file_name()));
        if (!renamed) return cannot_write(renamed.error());
        if (*renamed) break;
    }

    BackupInfo info{name.file_name(), now, 0, *expenses, std::nullopt};
    std::error_code ec;
    info.size = fs::file_size(fs_path(join_path(folder, info.name)), ec);
    return info;
}

std::expected<std::vector<BackupInfo>, std::string> list_backups(const std::string& folder) {
    auto entries = entries_of(folder);
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::pair<BackupName, BackupInfo>> found;
    for (const auto& entry : *entries) {
        const auto name = parse_backup_name(entry.name);
        if (!name || !entry.regular) continue;
        BackupInfo info{entry.name, name->time, 0, 0, std::nullopt};
        std::error_code ec;
        info.size = fs::file_size(entry.path, ec);
        if (auto conn = Connection::open_read_only(join_path(folder, entry.name)); !conn) {
            info.error = conn.error();
        } else if (auto expenses = count_expenses(conn->get()); !expenses) {
            info.error = expenses.error();
        } else {
            info.expenses = *expenses;
        }
        found.emplace_back(*name, std::move(info));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<BackupInfo> out;
    for (auto& [name, info] : found) out.push_back(std::move(info));
    return out;
}

std::expected<std::vector<std::string>, std::string> prune_backups(const std::string& folder) {
    auto entries = entries_of(folder);
    if (!entries) return std::unexpected(entries.error());
    std::vector<BackupName> copies;
    for (const auto& entry : *entries) {
        if (!entry.regular) continue;
        if (auto name = parse_backup_name(entry.name)) {
            copies.push_back(*name);
        } else if (is_backup_temporary(entry.name)) {
            std::error_code ec;
            const auto written = fs::last_write_time(entry.path, ec);
            if (!ec && fs::file_time_type::clock::now() - written > kStaleTemporary)
                (void)remove_file(join_path(folder, entry.name));
        }
    }
    std::vector<std::string> removed;
    for (const auto& name : backups_to_remove(std::move(copies))) {
        const std::string file = name.file_name();
        if (auto gone = remove_file(join_path(folder, file)); !gone)
            return std::unexpected("cannot remove the old backup " + file + ": " + gone.error());
        removed.push_back(file);
    }
    return removed;
}

bool backup_due(const std::string& folder, const LocalTime& now) {
    auto entries = entries_of(folder);
    if (!entries) return true;  // the backup itself then says what is wrong with the folder
    return std::none_of(entries->begin(), entries->end(), [&](const FolderEntry& entry) {
        const auto name = parse_backup_name(entry.name);
        return name && entry.regular && name->time.year == now.year && name->time.month == now.month &&
               name->time.day == now.day;
    });
}

std::expected<RestoreResult, std::string> restore_backup(DbState& db, const std::string& folder,
                                                         const std::string& name, const LocalTime& now) {
    // Only our own names: they hold no separator, so nothing outside the folder can be named.
    const auto parsed = parse_backup_name(name);
    const std::string path = join_path(folder, name);
    std::error_code ec;
    if (!parsed || !fs::is_regular_file(fs_path(path), ec)) return std::unexpected("no backup named " + name);

    const auto damaged = [&](const std::string& why) {
        return std::unexpected("the backup " + name + " is damaged: " + why);
    };
    auto source = Connection::open_read_only(path);
    if (!source) return damaged(source.error());
    if (const std::string check = quick_check(source->get()); check != "ok") return damaged(check);
    auto expenses = count_expenses(source->get());
    if (!expenses) return damaged(expenses.error());

    RestoreResult result;
    result.restored = {name, parsed->time, fs::file_size(fs_path(path), ec), *expenses, std::nullopt};
    auto previous = create_backup(db, folder, now);
    if (!previous) return std::unexpected("the current data could not be backed up, so nothing was restored: " +
                                          previous.error());
    result.previous = std::move(*previous);

    // One step for the whole copy, under the lock: nothing may use the connection while its
    // pages are being replaced. A failure rolls the connection's file back to what it held.
    auto restored = db.with_lock([&](Connection& conn) -> std::expected<void, std::string> {
        auto run = OnlineBackup::start(conn.get(), source->get());
        if (!run) return std::unexpected(run.error());
        // Whatever the step's outcome, what was read before it must be read again.
        db.note_replaced();
        const int rc = run->step(-1);
        const int finished = run->finish();
        if (rc != SQLITE_DONE || finished != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(conn.get())));
        // A copy from an older file may lack what the program adds at start.
        return init_db(conn);
    });
    if (!restored) return std::unexpected("the backup " + name + " could not be restored: " + restored.error());
    return result;
}

}  // namespace expenses
