#pragma once

#include <expected>
#include <string>

struct sqlite3;

namespace expenses {

// Owns one SQLite connection; closing happens in the destructor and never throws.
class Connection {
public:
    // Opens (creating if missing) the file at `path` read-write, URI names accepted, without
    // SQLite's own mutex (DbState's lock serialises use), extended result codes, 5000 ms busy timeout.
    static std::expected<Connection, std::string> open(const std::string& path);
    // Opens an existing file for reading only (a backup copy being looked at), never creating one.
    static std::expected<Connection, std::string> open_read_only(const std::string& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* get() const noexcept { return db_; }

    // The full path of the open file, as SQLite resolved it (UTF-8); empty for a memory database.
    std::string file_path() const;

private:
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    static std::expected<Connection, std::string> open_with(const std::string& path, int flags);
    sqlite3* db_ = nullptr;
};

// Runs one or more statements that return no rows; the error is SQLite's message.
std::expected<void, std::string> exec_batch(sqlite3* db, const char* sql);

// "ok", or the first problem PRAGMA quick_check reports (or why it could not run).
std::string quick_check(sqlite3* db);

}  // namespace expenses
