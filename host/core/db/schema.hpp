#pragma once

// The file's tables, in one place: what a new file is given, and what an older one is brought up to.

#include "db/connection.hpp"

#include <expected>
#include <string>

namespace expenses {

// Creates the tables when missing and puts business row 1 back when it is gone.
std::expected<void, std::string> init_db(Connection& conn);

// Empties the holding tables of deleted expenses' receipts and tax details, and the texts of those
// receipts. At program start: the undo of a delete
// lives only as long as the window that offered it, and the table must not grow without bound.
std::expected<void, std::string> forget_deleted_rows(Connection& conn);

}  // namespace expenses
