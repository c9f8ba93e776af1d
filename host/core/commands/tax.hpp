#pragma once

// Tax and foreign currency: the settings (a country's rates, each category's default rate and
// deductible share), an expense's details (its tax lines, its own deductible share, the amount
// in the currency it was paid in) and the tax report of a period.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "commands/report.hpp"
#include "db/db_state.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace expenses {

inline constexpr const char* kRateOutOfRange = "A tax rate must be from 0 to 100 %";
inline constexpr const char* kNegativeNet = "A tax line's net amount cannot be negative";
inline constexpr const char* kNegativeTax = "A tax line's tax cannot be negative";
inline constexpr const char* kDeductibleOutOfRange = "The deductible share must be from 0 to 1";
inline constexpr const char* kNotACurrency = "The original currency must be a three-letter code such as EUR";
inline constexpr const char* kExchangeRateNotPositive = "The rate of exchange must be greater than 0";
inline constexpr const char* kNegativeGross = "The gross amount cannot be negative";
inline constexpr const char* kDetailsOfMissingExpense = "Cannot save the expense: it no longer exists";

// "The tax lines add up to 118.99, not to the amount 119.00".
std::string lines_do_not_add_up(std::int64_t lines_cents, std::int64_t amount_cents);
// "There are no tax rates for the country XX".
std::string unknown_tax_country(std::string_view country);

// In delete_expense's transaction: the expense's details go to the holding tables, for an undo.
std::expected<void, std::string> hold_expense_details(Connection& conn, std::int64_t id);
// In restore_expense's transaction: the held details come back.
std::expected<void, std::string> return_expense_details(Connection& conn, std::int64_t id);

// save_expense_with_details in two steps, for a caller that writes more in the same transaction:
// every refusal first, before any lock (the expense as it will be stored, its amount converted),
// then the write, under the lock and inside the caller's transaction, answering the id.
struct CheckedDetails;
struct CheckedSave {
    ExpenseInput expense;
    std::shared_ptr<const CheckedDetails> details;
};
std::expected<CheckedSave, std::string> check_expense_with_details(const ExpenseInput& expense,
                                                                   const ExpenseDetailsInput& details);
std::expected<std::int64_t, std::string> write_expense_with_details(Connection& conn, const CheckedSave& save);

// The handlers, named as their commands.
namespace commands {

// {"country": code | null, "rates": [...], "categories": {"name": {"rate", "deductible"}}}.
CommandResult get_tax_settings(DbState& db);
// Replaces the settings; refuses an unknown country, a rate outside 0–100, a share outside 0–1.
CommandResult save_tax_settings(DbState& db, const TaxSettingsInput& in);
// Saves the expense (new, or changed by its id) and its details in one transaction; with an
// original amount the expense's amount is that amount at its rate of exchange. Answers the id.
CommandResult save_expense_with_details(DbState& db, const ExpenseInput& expense, const ExpenseDetailsInput& details);
// {"tax": [{"rate","net","tax"}], "deductible", "original": {"amount","currency","rate"} | null}, or
// null when the expense has no details.
CommandResult get_expense_details(DbState& db, std::int64_t id);
// One line worked out as the form enters it: from its net, or from the gross with this one rate.
CommandResult compute_tax_line(double rate, std::optional<double> net, std::optional<double> gross);
// {"by_rate": [{"rate","net","tax","gross","deductible_tax","count"}], "total": {"net","tax","gross",
// "deductible_tax"}, "untaxed": {"count","gross"}}: count is the expenses with a line at the rate.
CommandResult tax_report(DbState& db, const ReportPeriod& period);

}  // namespace commands

}  // namespace expenses
