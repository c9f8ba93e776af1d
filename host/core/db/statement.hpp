#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace expenses {

// The error of a query that must find a row and found none.
inline constexpr const char* kNoRows = "Query returned no rows";

// One prepared statement, finalized in the destructor. Column readers apply the rules by which
// stored values become returned fields, and fail with the column-type or conversion texts.
class Statement {
public:
    static std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    std::expected<void, std::string> bind_text(int index, std::string_view value);
    // The bytes are not copied: they must stay alive and unchanged until the statement is reset.
    std::expected<void, std::string> bind_blob(int index, std::string_view bytes);
    std::expected<void, std::string> bind_double(int index, double value);
    std::expected<void, std::string> bind_int64(int index, std::int64_t value);
    std::expected<void, std::string> bind_null(int index);

    // true: a row is ready; false: the statement is done.
    std::expected<bool, std::string> step();
    // Makes the statement ready to run again; its bindings stay until bound anew.
    void reset() noexcept;

    // The column's bytes as stored (a text's too); NULL reads as none. The view lives until the next step.
    std::string_view blob(int column) const;
    // NULL reads as empty text. The view lives until the next step.
    std::expected<std::string_view, std::string> text(int column) const;
    // NULL reads as 0 and a stored integer as its double value; text and blobs fail.
    std::expected<double, std::string> amount(int column) const;
    std::expected<std::int64_t, std::string> id(int column) const;
    // Whether the column holds NULL (for fields that replace NULL with a value of their own).
    bool is_null(int column) const;

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept : db_(db), stmt_(stmt) {}
    std::string type_error(int column) const;
    std::expected<void, std::string> bind_result(int rc) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

}  // namespace expenses
