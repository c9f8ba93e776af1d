/*
 * Opens, hands over and closes SQLite handles, and runs SQL on them that needs no bound values.
 * Both public openers go through open_with, which vets the path, opens the file and sets up the
 * handle before a Connection takes ownership. Failures come back as text, copied out before the
 * memory or handle behind it is released.
 */
#include "db/connection.hpp"

#include "db/statement.hpp"
#include "text/utf8.hpp"

#include <sqlite3.h>

#include <utility>

namespace expenses {

namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

// Execution stops at the first statement that fails; the ones before it keep their effect unless
// the SQL opened a transaction itself.
std::expected<void, std::string> exec_batch(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // SQLite may fail without allocating a message, so the connection's own error text stands
        // in.
        std::string text = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        return std::unexpected(std::move(text));
    }
    return {};
}

// Failures come back in the same string as findings, so a caller has to compare with "ok" to know
// the file passed. Only the first row is read.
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
    // Without the URI flag here, a path beginning "file:" is an ordinary file name unless SQLite
    // is configured globally to accept URIs.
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
        // A failed open usually still yields a handle, which holds the message and must be closed;
        // it is null only when SQLite could not allocate one.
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
    // Without this test a self-move would close the handle and then store the closed pointer
    // again.
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// A moved-from object holds null, which sqlite3_close ignores. Statements must be finalized first,
// since sqlite3_close refuses while any remain.
Connection::~Connection() { sqlite3_close(db_); }

std::string Connection::file_path() const {
    const char* name = db_ ? sqlite3_db_filename(db_, "main") : nullptr;
    return name ? std::string(name) : std::string();
}

}  // namespace expenses
