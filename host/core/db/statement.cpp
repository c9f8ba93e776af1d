/*
 * Wraps one SQLite statement from compiling to finalizing, with typed binds and column readers. A
 * caller prepares, binds from index 1, steps until false, and reads columns from index 0 while a
 * row is ready. The readers check the stored type before fetching, because SQLite would otherwise
 * quietly convert the value. Errors travel as text, from the connection for prepare and step, and
 * from the result code for binds.
 */
#include "db/statement.hpp"

#include "text/utf8.hpp"

#include <sqlite3.h>

#include <utility>

namespace expenses {

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_NULL: return "Null";
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        default: return "Blob";
    }
}

}  // namespace

std::expected<Statement, std::string> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so the view needs no terminating NUL. With no tail pointer given, only
    // the first statement in the text is compiled and the rest is ignored.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(std::string(sqlite3_errmsg(db)));
    }
    return Statement(db, stmt);
}

// The source is left with null, which sqlite3_finalize ignores, so the statement is finalized
// once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

std::expected<void, std::string> Statement::bind_result(int rc) const {
    if (rc == SQLITE_OK) return {};
    // A failed bind leaves no message on the connection; the code's own text is the best there is.
    return std::unexpected(std::string(sqlite3_errstr(rc)));
}

std::expected<void, std::string> Statement::bind_text(int index, std::string_view value) {
    // An empty view may have a null data pointer, which SQLite would bind as NULL.
    const char* data = value.data() ? value.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go as soon
    // as this returns.
    return bind_result(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, std::string> Statement::bind_blob(int index, std::string_view bytes) {
    // Static: the caller keeps the bytes until the statement has run, and a receipt is not copied twice.
    const char* data = bytes.data() ? bytes.data() : "";
    return bind_result(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_STATIC));
}

std::expected<void, std::string> Statement::bind_double(int index, double value) {
    return bind_result(sqlite3_bind_double(stmt_, index, value));
}

std::expected<void, std::string> Statement::bind_null(int index) {
    return bind_result(sqlite3_bind_null(stmt_, index));
}

std::expected<void, std::string> Statement::bind_int64(int index, std::int64_t value) {
    return bind_result(sqlite3_bind_int64(stmt_, index, value));
}

std::expected<bool, std::string> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

// The result code is dropped because it only repeats the failure of the last step, which step()
// has already returned.
void Statement::reset() noexcept { sqlite3_reset(stmt_); }

// Call it before any conversion of the column, after which SQLite no longer defines the reported
// type. A NULL in a first column called id gives "Invalid column type Null at index: 0, name: id".
std::string Statement::type_error(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, column)) +
           " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string_view Statement::blob(int column) const {
    // The pointer is fetched before the size, the order SQLite advises, so that the size describes
    // the form just returned. A zero-length blob gives a null pointer and so reads the same as
    // NULL.
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (!data || size <= 0) return {};
    return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::expected<std::string_view, std::string> Statement::text(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_NULL: return std::string_view();
        case SQLITE_TEXT: break;
        default: return std::unexpected(type_error(column));
    }
    // Fetching the text may convert it to UTF-8, so the byte count is taken afterwards. Using that
    // count rather than a terminator keeps NUL bytes inside the text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const std::string_view value(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    // SQLite does not check that stored text is valid UTF-8, so it is checked here before anyone
    // uses it.
    if (auto bad = utf8_error(value))
        return std::unexpected("Conversion error from type Text at index: " + std::to_string(column) + ", " + *bad);
    return value;
}

std::expected<double, std::string> Statement::amount(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_NULL: return 0.0;
        // A stored 12 reads as 12.0; integers beyond 2^53 may be rounded.
        case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt_, column));
        case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
        default: return std::unexpected(type_error(column));
    }
}

std::expected<std::int64_t, std::string> Statement::id(int column) const {
    // Strict, unlike amount(): NULL fails, and so does a real such as 3.0.
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::unexpected(type_error(column));
    return sqlite3_column_int64(stmt_, column);
}

}  // namespace expenses
