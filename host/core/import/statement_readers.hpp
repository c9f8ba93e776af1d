#pragma once

// Readers of the statement formats banks write besides CSV: OFX (1.x SGML and 2.x XML), QIF,
// ISO 20022 CAMT.053 and SWIFT MT940. Each gives the file's transactions as lines of text, which
// statement_import.hpp reads into the same preview as a CSV file's lines.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

struct StatementLine {
    std::size_t line = 0;  // where the transaction starts in the file, from 1
    std::string date;      // as read_date reads it; "" when the file gives none
    std::string amount;    // signed: money out negative; "" when the file gives none
    char decimal_mark = '.';
    std::string vendor, notes, category;
    // The bank's own id of the transaction (FITID, AcctSvcrRef, the :61: reference), with the
    // format and account in front so that ids of two accounts never meet; "" when it has none.
    std::string id;
    std::string error;  // why the transaction cannot be read, when the reader already knows
    // What was paid in another currency, as the file writes it ("" when it says nothing): the
    // amount, its currency and the rate of exchange (either way round), '.' the decimal mark.
    std::string original_amount, original_currency, exchange_rate;
    // OFX's CURRENCY: `amount` itself is in original_currency, the account's amount at the rate.
    bool amount_is_original = false;
};

// Each reader's errors name the format: "This is not a readable OFX file: REASON (line N).".
std::expected<std::vector<StatementLine>, std::string> read_ofx(std::string_view text);
std::expected<std::vector<StatementLine>, std::string> read_qif(std::string_view text);
std::expected<std::vector<StatementLine>, std::string> read_camt053(std::string_view text);
std::expected<std::vector<StatementLine>, std::string> read_mt940(std::string_view text);

}  // namespace expenses
