#pragma once

// The one way to open expenses.db, for the program, the command runner and the tests alike, so
// that none of them skips a step the others take.

#include "db/connection.hpp"

#include <expected>
#include <string>

namespace expenses {

// Opens (creating if needed) the file at `path`, makes its tables, and lets go of the receipts held
// for the undo of a delete: a new start offers no undo of an earlier one.
std::expected<Connection, std::string> open_store(const std::string& path);

}  // namespace expenses
