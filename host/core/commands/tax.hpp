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
#include <string_view>

namespace expenses {

inline constexpr const char* kRateOutOfRange = "A tax rate must be from 0 to 100 %";
inline constexpr const char* kNegativeNet = "A tax line's net amount cannot be negative";
inline constexpr const char* kNegativeTax = "A tax line's tax cannot be negative";
inline constexpr const char* kDeductibleOutOfRange = "The deductible share must be from 0 to 1";
inline constexpr const char* kNotACurrency = "The original currency must be a three-letter code such as EUR";
inline constexpr const char* kExchangeRateNotPositive = "The rate of exchange must be greater than 0";
inline constexpr const char* kNegativeGross = "The gross amount cannot be negative";
inline constexpr const char* kDetailsOfMissingExpense = "Cannot save the expense: it no longer exists";
inline constexpr const char* kAmountHeldByTaxLines =
    "The amount cannot be changed on its own: the expense's tax lines must add up to it";
inline constexpr const char* kAmountHeldByOriginal =
    "The amount cannot be changed on its own: it is the expense's original amount at its rate of exchange";

// Every tax line with its expense and the share of its tax that is deductible (the expense's own,
// else its category's, else all of it); a WHERE and ORDER BY follow. read_tax_line_row reads a row.
inline constexpr std::string_view kTaxLineRowsSql =
    "SELECT l.rate, l.net_cents, l.tax_cents, e.id, coalesce(d.deductible, c.deductible, 1),\n"
    "       e.expense_date, e.vendor, e.category\n"
    "       FROM expenses e JOIN expense_tax_lines l ON l.expense_id = e.id\n"
    "       LEFT JOIN expense_details d ON d.expense_id = e.id\n"
    "       LEFT JOIN tax_categories c ON c.category = trim(e.category, char(32,9,10,11,12,13))\n";
inline constexpr int kTaxLineDate = 5, kTaxLineVendor = 6, kTaxLineCategory = 7;

struct TaxLineRow {
    double rate;
    std::int64_t net, tax, deductible;  // cents; deductible is the line's tax × its share, rounded
    std::int64_t expense;
};
std::expected<TaxLineRow, std::string> read_tax_line_row(const Statement& st);

// "The tax lines add up to 118.99, not to the amount 119.00".
std::string lines_do_not_add_up(std::int64_t lines_cents, std::int64_t amount_cents);
// "There are no tax rates for the country XX".
std::string unknown_tax_country(std::string_view country);

// In the caller's transaction: expense `id`'s details, checked, replacing any it had.
std::expected<void, std::string> write_expense_details(Connection& conn, std::int64_t id,
                                                       const ExpenseDetailsInput& details);
// The details as get_expense_details answers them; null for none.
void append_details_json(std::string& out, const std::optional<ExpenseDetailsInput>& details);

// For a plain save of expense `id` with `amount`: refuses a changed amount (to the cent) when the
// expense has tax lines (kAmountHeldByTaxLines) or an original amount (kAmountHeldByOriginal),
// which would then no longer agree with it.
std::expected<void, std::string> check_amount_change(Connection& conn, std::int64_t id, double amount);

// In delete_expense's transaction: the expense's details go to the holding tables, for an undo.
std::expected<void, std::string> hold_expense_details(Connection& conn, std::int64_t id);
// In restore_expense's transaction: the held details come back.
std::expected<void, std::string> return_expense_details(Connection& conn, std::int64_t id);

// save_expense_with_details in two steps, for a caller that writes more in the same transaction:
// every refusal first, before any lock (the expense as save_expense_with_details would store it,
// its amount the original's at its rate of exchange when there is one), then the write, under the
// lock and inside the caller's transaction, answering the id.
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
// An amount in another currency at a rate of exchange, as save_expense_with_details stores it.
CommandResult convert_amount(double amount, double rate);
// The rate of exchange of the latest expense (by date, then id) paid in that currency, or null.
CommandResult last_exchange_rate(DbState& db, std::string_view currency);
// {"id": {"currency", "amount"}} for every expense with an original amount: the list's marks in one answer.
CommandResult expense_detail_marks(DbState& db);

}  // namespace commands

}  // namespace expenses
