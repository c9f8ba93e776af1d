#include "db/connection.hpp"

#include "db/statement.hpp"
#include "text/utf8.hpp"

#include <sqlite3.h>

#include <utility>

namespace expenses {

namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS business (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  name TEXT,\n"
    "  email TEXT,\n"
    "  currency TEXT DEFAULT 'USD'\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS expenses (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  expense_date TEXT,\n"
    "  category TEXT,\n"
    "  vendor TEXT,\n"
    "  amount REAL DEFAULT 0,\n"
    "  payment_method TEXT,\n"
    "  notes TEXT,\n"
    "  created_at TEXT DEFAULT (datetime('now'))\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS receipts (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  expense_id INTEGER NOT NULL,\n"
    "  file_name TEXT NOT NULL,\n"
    "  media_type TEXT NOT NULL,\n"
    "  size INTEGER NOT NULL,\n"
    "  sha256 TEXT NOT NULL,\n"
    "  added_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "  data BLOB NOT NULL,\n"
    "  UNIQUE (expense_id, sha256)\n"
    ");";

// The receipts of deleted expenses, held until the expense is put back (the undo after a delete) or
// the program starts again: same columns, the ids kept, so a restore brings back the same rows.
constexpr const char* kDeletedReceipts =
    "CREATE TABLE IF NOT EXISTS deleted_receipts (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  expense_id INTEGER NOT NULL,\n"
    "  file_name TEXT NOT NULL,\n"
    "  media_type TEXT NOT NULL,\n"
    "  size INTEGER NOT NULL,\n"
    "  sha256 TEXT NOT NULL,\n"
    "  added_at TEXT NOT NULL,\n"
    "  data BLOB NOT NULL\n"
    ");";

constexpr const char* kSeed =
    "INSERT OR IGNORE INTO business (id,name,email,currency) VALUES (1,'My Business','','USD')";


}  // namespace

std::expected<void, std::string> exec_batch(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string text = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        return std::unexpected(std::move(text));
    }
    return {};
}

std::string quick_check(sqlite3* db) {
    auto st = Statement::prepare(db, "PRAGMA quick_check");
    if (!st) return st.error();
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return "no answer from the check";
    auto text = st->text(0);
    return text ? std::string(*text) : text.error();
}

std::expected<Connection, std::string> Connection::open(const std::string& path) {
    return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

std::expected<Connection, std::string> Connection::open_read_only(const std::string& path) {
    return open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

std::expected<Connection, std::string> Connection::open_with(const std::string& path, int flags) {
    // SQLite takes a C string: a NUL inside would silently open a different file.
    if (auto pos = path.find('\0'); pos != std::string::npos)
        return std::unexpected("nul byte found in provided data at position: " + std::to_string(pos));
    if (auto bad = utf8_error(path))
        return std::unexpected("path is not valid unicode: " + *bad);

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return std::unexpected(std::move(text));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() { sqlite3_close(db_); }

std::string Connection::file_path() const {
    const char* name = db_ ? sqlite3_db_filename(db_, "main") : nullptr;
    return name ? std::string(name) : std::string();
}

std::expected<void, std::string> init_db(Connection& conn) {
    if (auto r = exec_batch(conn.get(), kSchema); !r) return r;
    if (auto r = exec_batch(conn.get(), kDeletedReceipts); !r) return r;
    return exec_batch(conn.get(), kSeed);
}

std::expected<void, std::string> forget_deleted_receipts(Connection& conn) {
    return exec_batch(conn.get(), "DELETE FROM deleted_receipts");
}

}  // namespace expenses
