#pragma once

// The order of a list and an export, ORDER BY expense_date DESC, id DESC, put together here
// instead of by SQLite's sorter, which is most of the cost of a large list or export.

#include "db/connection.hpp"
#include "db/statement.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace expenses {

// Appends one row's text to `out`; false when the row cannot be written here.
using RowWriter = std::function<bool(std::string& out, const Statement& st)>;

// How the rows' texts are joined into one answer.
struct RowJoin {
    std::string_view open;
    std::string_view separator;
    std::string_view close;
};

// Whether the order can be had here: true when the file is UTF-8 and expense_date compares
// bytewise, as in every file this program makes. Other files (another tool's, with a collation
// or UTF-16) keep SQLite's own order.
bool can_sort_here(Connection& conn);

// The rows of `scan_sql` (table order), each written by `write_row`, joined in the order of
// ORDER BY expense_date DESC, id DESC: a NULL date below every text, texts by their bytes, then
// the higher id first. Nothing when that order cannot be had here or anything else fails: the
// caller then runs its sorted query, which also gives any error its usual text. An error only
// when another connection's lock keeps the table out of reach.
std::expected<std::optional<std::string>, std::string> sorted_rows(Connection& conn, std::string_view scan_sql,
                                                                   int date_col, int id_col, const RowJoin& join,
                                                                   const RowWriter& write_row);

}  // namespace expenses
