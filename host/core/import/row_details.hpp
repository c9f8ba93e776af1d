#pragma once

// The details an imported line gives its expense: a tax line from its tax, rate or net amount
// columns, and the amount in the currency it was paid in. What the line gives is checked as
// save_expense_with_details checks it; what would be refused is left out with a warning saying
// why, and the expense itself is imported all the same.

#include "commands/args.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

// A statement that names another currency but no rate to reach the account's amount.
inline constexpr const char* kNoRateOfExchange = "The original amount was left out: the file gives no rate of exchange";

// A line's cells, as the file writes them ("" for none).
struct DetailCells {
    std::string_view tax, tax_rate, net;
    std::string_view original_amount, original_currency, exchange_rate;
};

struct RowDetails {
    std::optional<ExpenseDetailsInput> details;  // none when the line gives none that is kept
    std::vector<std::string> warnings;           // what was left out, and why
};

// The details of an expense of `amount` (in the business's currency, above 0). One tax line:
// with two of tax, net and gross (the amount) the third follows; with a rate alone the amount is
// split by it; a rate not given is the one of fewest decimals that gives the tax to the cent. A
// tax or rate of 0 alone is no line. The original amount is kept with its currency unless that is
// the business's own; its rate of exchange is the file's (either way round) when it turns the
// original into the amount to the cent, else the rate of the two amounts.
RowDetails details_from_cells(double amount, const DetailCells& cells, char decimal_mark,
                              std::string_view business_currency);

}  // namespace expenses
