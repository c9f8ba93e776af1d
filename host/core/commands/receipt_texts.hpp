#pragma once

// The text a scan read from a receipt, kept beside the receipt for the search of receipts' words.

#include "db/connection.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace expenses {

// Keeps `text` as the receipt's text, in place of any kept before; under the lock the caller holds,
// inside its transaction.
std::expected<void, std::string> keep_receipt_text(Connection& conn, std::int64_t receipt_id, std::string_view text);

}  // namespace expenses
