#pragma once

#include "db/statement.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace expenses {

// Appends `key` (the member's JSON text up to its colon, with any comma before it) and text
// column `col` of the current row as a JSON string.
std::expected<void, std::string> put_text(std::string& out, std::string_view key, const Statement& st, int col);

}  // namespace expenses
