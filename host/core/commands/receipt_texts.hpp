#pragma once

// The text read from a receipt, kept beside it so that the search box also finds an expense by the
// words on its receipts. One row per receipt, under the receipt's id: it goes when the receipt is
// deleted, waits with the held receipts while a deleted expense may still be put back, and goes
// when they are let go (forget_deleted_rows).

#include "commands/dispatch.hpp"
#include "db/connection.hpp"
#include "db/db_state.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace expenses {

// Keeps `text` as receipt `receipt_id`'s, replacing what it had; a text of white space alone keeps
// nothing. Runs inside the caller's lock (and its transaction, when it attaches the receipt too).
std::expected<void, std::string> keep_receipt_text(Connection& conn, std::int64_t receipt_id, std::string_view text);

namespace commands {

// The ids of the expenses, ascending, whose receipts' texts hold every word of `query` (split on
// white space), in any case (text/utf8.hpp lower_case_into). An empty query answers [].
CommandResult search_receipt_text(DbState& db, std::string_view query);

}  // namespace commands

}  // namespace expenses
