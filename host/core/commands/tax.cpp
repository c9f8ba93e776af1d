/*
 * Stores, checks and reports the tax side of expenses: tax lines, the deductible share, an amount
 * in a foreign currency, and the settings with their rates and category defaults. Input is first
 * checked into CheckedDetails, with money in whole cents and rates in integer units, and only then
 * written, so refusals of bad input cost no database work. The functions that take a Connection
 * work under their caller's lock and begin no transaction, so several can be joined into one
 * change. The commands take the lock themselves and answer JSON, where cents become decimal
 * amounts again. Deleting an expense moves its rows into the deleted_ tables, from which a restore
 * brings them back.
 */
#include "commands/tax.hpp"

#include "commands/expenses.hpp"
#include "commands/tax_money.hpp"
#include "commands/tax_presets.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "text/column_json.hpp"
#include "text/text_format.hpp"
#include "try.hpp"

#include <sqlite3.h>

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace expenses {

namespace {

// The settings are a single row whose id is 1, the one kPutCountrySql writes. No row means no
// country was chosen.
constexpr std::string_view kCountrySql = "SELECT country FROM tax_settings WHERE id=1";
// `position` is the rate's index in the saved list, so the rates come back in the order they were
// given, not sorted by value.
constexpr std::string_view kRatesSql = "SELECT rate FROM tax_rates ORDER BY position";
constexpr std::string_view kCategoriesSql = "SELECT category, rate, deductible FROM tax_categories ORDER BY category";
// Three statements in one text, which is why it goes through exec_batch: preparing it would
// compile the first statement only.
constexpr std::string_view kClearSettingsSql =
    "DELETE FROM tax_settings; DELETE FROM tax_rates; DELETE FROM tax_categories";
constexpr std::string_view kPutCountrySql = "INSERT INTO tax_settings (id, country) VALUES (1, ?1)";
constexpr std::string_view kPutRateSql = "INSERT INTO tax_rates (position, rate) VALUES (?1, ?2)";
// A category named twice (once with surrounding spaces) keeps its last defaults.
constexpr std::string_view kPutCategorySql =
    "INSERT OR REPLACE INTO tax_categories (category, rate, deductible) VALUES (?1, ?2, ?3)";

// The rate column holds a percentage, while the two money columns hold whole cents.
constexpr std::string_view kLinesSql =
    "SELECT rate, net_cents, tax_cents FROM expense_tax_lines WHERE expense_id=?1 ORDER BY line";
constexpr std::string_view kDetailsSql =
    "SELECT deductible, original_amount, original_currency, exchange_rate FROM expense_details WHERE expense_id=?1";
// Gives one row for an existing expense and none for an unknown id. The second EXISTS tests
// original_amount because a details row may be there for the deductible share alone.
constexpr std::string_view kHeldAmountSql =
    "SELECT e.amount, EXISTS (SELECT 1 FROM expense_tax_lines l WHERE l.expense_id = e.id),\n"
    "       EXISTS (SELECT 1 FROM expense_details d WHERE d.expense_id = e.id AND d.original_amount IS NOT NULL)\n"
    "       FROM expenses e WHERE e.id = ?1";
constexpr std::string_view kDropLinesSql = "DELETE FROM expense_tax_lines WHERE expense_id=?1";
constexpr std::string_view kDropDetailsSql = "DELETE FROM expense_details WHERE expense_id=?1";
constexpr std::string_view kPutLineSql =
    "INSERT INTO expense_tax_lines (expense_id, line, rate, net_cents, tax_cents) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kPutDetailsSql =
    "INSERT INTO expense_details (expense_id, deductible, original_amount, original_currency, exchange_rate)\n"
    "       VALUES (?1, ?2, ?3, ?4, ?5)";

// Held as deleted_receipts holds the receipts: what an earlier delete of the same id left is
// replaced, so a restore brings back this delete's lines only.
constexpr std::string_view kHoldSql[] = {
    "DELETE FROM deleted_expense_tax_lines WHERE expense_id=?1",
    "DELETE FROM deleted_expense_details WHERE expense_id=?1",
    "INSERT INTO deleted_expense_tax_lines (expense_id, line, rate, net_cents, tax_cents)\n"
    "       SELECT expense_id, line, rate, net_cents, tax_cents FROM expense_tax_lines WHERE expense_id=?1",
    "INSERT INTO deleted_expense_details (expense_id, deductible, original_amount, original_currency, exchange_rate)\n"
    "       SELECT expense_id, deductible, original_amount, original_currency, exchange_rate\n"
    "       FROM expense_details WHERE expense_id=?1",
    kDropLinesSql,
    kDropDetailsSql,
};
// OR IGNORE leaves a row that already stands in the live tables as it is when a held one has the
// same key. The held copies are deleted last, after they have been copied, whether or not each was
// taken.
constexpr std::string_view kReturnSql[] = {
    "INSERT OR IGNORE INTO expense_tax_lines (expense_id, line, rate, net_cents, tax_cents)\n"
    "       SELECT expense_id, line, rate, net_cents, tax_cents FROM deleted_expense_tax_lines WHERE expense_id=?1",
    "INSERT OR IGNORE INTO expense_details (expense_id, deductible, original_amount, original_currency, "
    "exchange_rate)\n"
    "       SELECT expense_id, deductible, original_amount, original_currency, exchange_rate\n"
    "       FROM deleted_expense_details WHERE expense_id=?1",
    "DELETE FROM deleted_expense_tax_lines WHERE expense_id=?1",
    "DELETE FROM deleted_expense_details WHERE expense_id=?1",
};

// The period's expenses, as the report takes them: ?1 the first day, ?2 the last (period_statement).
#define PERIOD "e.expense_date >= ?1 AND e.expense_date < date(?2, '+1 day')"
// Lines of one expense come together.
const std::string kReportLinesSql = std::string(kTaxLineRowsSql) + "       WHERE " PERIOD " ORDER BY e.id, l.line";
// The period ends before the day after ?2: for a last day of 2024-03-31 the bound is 2024-04-01,
// so a stored date that carries a time on the 31st still counts. Expenses with at least one tax
// line are left to kReportLinesSql, so no expense is in both results.
constexpr std::string_view kUntaxedSql =
    "SELECT e.amount FROM expenses e WHERE " PERIOD
    " AND NOT EXISTS (SELECT 1 FROM expense_tax_lines l WHERE l.expense_id = e.id)";
#undef PERIOD

// The latest by the expense's date, not by when it was saved; on the same date the higher id wins.
constexpr std::string_view kLastRateSql =
    "SELECT d.exchange_rate FROM expense_details d JOIN expenses e ON e.id = d.expense_id\n"
    "       WHERE d.original_currency = ?1 ORDER BY e.expense_date DESC, e.id DESC LIMIT 1";
constexpr std::string_view kDetailMarksSql =
    "SELECT expense_id, original_currency, original_amount FROM expense_details\n"
    "       WHERE original_amount IS NOT NULL ORDER BY expense_id";

// Without the white space the report's category match also trims (kReportLinesSql).
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpace);
    // Text of nothing but white space gives an empty view; the arithmetic below needs a first
    // character to start from.
    if (first == std::string_view::npos) return {};
    // For "  Food " the first character kept is at 2 and the last at 5, so 5 - 2 + 1 = 4
    // characters are taken. The result is a view into the caller's text.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Both ends are allowed. NaN fails the comparisons and so is refused as well.
bool rate_in_range(double rate) { return rate >= 0 && rate <= 100; }
// A share is a fraction, not a percentage: 0.5 is half, and 50 is out of range.
bool share_in_range(double share) { return share >= 0 && share <= 1; }

// Three ASCII letters, in either case; stored in capitals.
std::optional<std::string> currency_code(std::string_view text) {
    // Counts bytes, so a text with a multi-byte character cannot pass by looking three letters
    // long: its bytes fail the letter test below.
    if (text.size() != 3) return std::nullopt;
    std::string code;
    for (char c : text) {
        // "usd" becomes "USD" and "U5D" is refused. Plain arithmetic on ASCII keeps the result
        // independent of the locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return std::nullopt;
        code.push_back(c);
    }
    return code;
}

// A REAL column as a JSON number, NULL as null; text or a blob fails as the column readers do.
std::expected<void, std::string> append_optional_number(std::string& out, const Statement& st, int column) {
    if (st.is_null(column)) {
        out.append("null");
        return {};
    }
    TRY(value, st.amount(column));
    append_json_number(out, *value);
    return {};
}

// One tax line to be stored.
struct Line {
    // In the integer units of rate_units, not in percent; rate_percent turns it back when it is
    // stored.
    std::int64_t rate;
    Cents net;
    Cents tax;
};

}  // namespace

// The details checked and in the form they are stored.
struct CheckedDetails {
    // In the order given: a line's index here becomes its `line` column.
    std::vector<Line> lines;
    std::optional<double> deductible;
    // The currency is already in capitals here, which last_exchange_rate relies on when it
    // compares codes.
    std::optional<OriginalAmountInput> original;
    std::optional<Cents> converted;  // the expense's amount when there is an original
};

namespace {

// Touches no database, so it can run before the lock is taken. The first thing wrong ends it, and
// lines are checked before the share and the original amount.
std::expected<CheckedDetails, std::string> check_details(const ExpenseDetailsInput& in) {
    CheckedDetails out;
    for (const TaxLineInput& line : in.tax) {
        if (!rate_in_range(line.rate)) return std::unexpected(std::string(kRateOutOfRange));
        TRY(net, to_cents(line.net));
        TRY(tax, to_cents(line.tax));
        // The sign is tested on the cents, so an amount that converts to 0 cents is accepted as
        // zero.
        if (*net < 0) return std::unexpected(std::string(kNegativeNet));
        if (*tax < 0) return std::unexpected(std::string(kNegativeTax));
        out.lines.push_back({rate_units(line.rate), *net, *tax});
    }
    if (in.deductible && !share_in_range(*in.deductible)) return std::unexpected(std::string(kDeductibleOutOfRange));
    out.deductible = in.deductible;
    if (in.original) {
        auto code = currency_code(in.original->currency);
        if (!code) return std::unexpected(std::string(kNotACurrency));
        // Written as "not greater than" so that NaN is refused too; a test for rate <= 0 would let
        // it through.
        if (!(in.original->rate > 0)) return std::unexpected(std::string(kExchangeRateNotPositive));
        TRY(converted, converted_cents(in.original->amount, in.original->rate));
        out.original = OriginalAmountInput{in.original->amount, std::move(*code), in.original->rate};
        out.converted = *converted;
    }
    return out;
}

// Replaces whatever the expense had: old rows go first, then the new ones are inserted, so empty
// details clear it. A failure in between would leave the expense without its old lines, so the
// caller must hold a transaction around this.
std::expected<void, std::string> write_details(Connection& conn, std::int64_t id, const CheckedDetails& details) {
    TRY_VOID(run_for(conn, kDropLinesSql, id));
    TRY_VOID(run_for(conn, kDropDetailsSql, id));
    TRY(line, Statement::prepare(conn.get(), kPutLineSql));
    for (std::size_t i = 0; i < details.lines.size(); ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // comes before the binds of each line.
        line->reset();
        TRY_VOID(line->bind_int64(1, id));
        TRY_VOID(line->bind_int64(2, static_cast<std::int64_t>(i)));
        // The rate went through units and comes back as a percentage, so the stored value is the
        // one the units can express and not the raw input.
        TRY_VOID(line->bind_double(3, rate_percent(details.lines[i].rate)));
        TRY_VOID(line->bind_int64(4, details.lines[i].net));
        TRY_VOID(line->bind_int64(5, details.lines[i].tax));
        TRY_VOID(line->step());
    }
    // A row in expense_details exists only when it has something to say. get_expense_details reads
    // a missing row as no share and no original amount.
    if (!details.deductible && !details.original) return {};
    TRY(st, Statement::prepare(conn.get(), kPutDetailsSql));
    TRY_VOID(st->bind_int64(1, id));
    // Parameters left unbound are NULL: the statement is fresh.
    if (details.deductible) TRY_VOID(st->bind_double(2, *details.deductible));
    if (details.original) {
        TRY_VOID(st->bind_double(3, details.original->amount));
        TRY_VOID(st->bind_text(4, details.original->currency));
        TRY_VOID(st->bind_double(5, details.original->rate));
    }
    TRY_VOID(st->step());
    return {};
}

// `key` is raw JSON, punctuation included, as in ",\"net\":". It is appended unescaped, so it must
// be a literal and never text from outside.
void append_money(std::string& out, std::string_view key, Cents cents) {
    out.append(key);
    append_json_number(out, cents_value(cents));
}

// {"rate":…,"net":…,"tax":…}, as every answer writes a tax line.
void append_line_json(std::string& out, double rate, double net, double tax) {
    out.append("{\"rate\":");
    append_json_number(out, rate);
    out.append(",\"net\":");
    append_json_number(out, net);
    out.append(",\"tax\":");
    append_json_number(out, tax);
    out.push_back('}');
}

void append_number_or_null(std::string& out, const std::optional<double>& value) {
    if (value) {
        append_json_number(out, *value);
    } else {
        out.append("null");
    }
}

// Running totals in cents, used for one rate, for the untaxed expenses and for the grand total.
// Which fields mean something differs between the three uses in tax_report.
struct Sums {
    Cents net = 0;
    Cents tax = 0;
    Cents deductible = 0;
    std::int64_t count = 0;
    // -1 stands for no expense seen yet, so the first line of a rate is counted.
    std::int64_t last_expense = -1;
};

}  // namespace

// Reads by position, so the query must select the rate, net cents, tax cents, expense id and
// deductible share in this order. The deductible tax is worked out in whole cents line by line, so
// totals are sums of the lines' own figures and agree with them.
std::expected<TaxLineRow, std::string> read_tax_line_row(const Statement& st) {
    TRY(rate, st.amount(0));
    TRY(net, st.id(1));
    TRY(tax, st.id(2));
    TRY(expense, st.id(3));
    TRY(share, st.amount(4));
    return TaxLineRow{*rate, *net, *tax, deductible_tax(*tax, share_units(*share)), *expense};
}

std::string lines_do_not_add_up(std::int64_t lines_cents, std::int64_t amount_cents) {
    return "The tax lines add up to " + cents_text(lines_cents) + ", not to the amount " + cents_text(amount_cents);
}

std::string unknown_tax_country(std::string_view country) {
    std::string out = "There are no tax rates for the country ";
    // The country is quoted and escaped as a JSON string, so a stray quote or control character in
    // it stays visible in the message.
    append_json_string(out, country);
    return out;
}

// Keeps an edit of the bare amount from contradicting what is stored beside it: tax lines have to
// add up to the amount, and an original amount determines it. It only reads, and has to run before
// the new amount is written, because it compares with the stored one.
std::expected<void, std::string> check_amount_change(Connection& conn, std::int64_t id, double amount) {
    TRY(st, Statement::prepare(conn.get(), kHeldAmountSql));
    TRY_VOID(st->bind_int64(1, id));
    TRY(row, st->step());
    // An id without an expense has nothing to protect, so it passes; finding out that the expense
    // is missing is left to the write.
    if (!*row) return {};
    TRY(lines, st->id(1));
    // Holds the 0 or 1 of the query's second EXISTS, not the original amount itself.
    TRY(original, st->id(2));
    if (!*lines && !*original) return {};
    TRY(stored, st->amount(0));
    TRY(before, to_cents(*stored));
    TRY(after, to_cents(amount));
    // Compared in cents, so a difference between the doubles that vanishes in the conversion is
    // not a change.
    if (*before == *after) return {};
    // When the expense has both, the message names the tax lines.
    return std::unexpected(std::string(*lines ? kAmountHeldByTaxLines : kAmountHeldByOriginal));
}

// Runs kHoldSql in its order: clear older held rows, copy the live ones, then drop them. The copy
// has to come before the drop or the details would be lost. A failure stops midway, so the
// caller's transaction must cover the delete as a whole.
std::expected<void, std::string> hold_expense_details(Connection& conn, std::int64_t id) {
    for (std::string_view sql : kHoldSql) TRY_VOID(run_for(conn, sql, id));
    return {};
}

// The reverse of hold_expense_details. An id with nothing held changes nothing and is no error.
std::expected<void, std::string> return_expense_details(Connection& conn, std::int64_t id) {
    for (std::string_view sql : kReturnSql) TRY_VOID(run_for(conn, sql, id));
    return {};
}

CommandResult commands::get_tax_settings(DbState& db) {
    return db.with_lock([](Connection& conn) -> CommandResult {
        std::string out = "{\"country\":";
        {
            TRY(st, Statement::prepare(conn.get(), kCountrySql));
            TRY(row, st->step());
            // A missing row and a row with a NULL country both answer null.
            if (*row && !st->is_null(0)) {
                TRY_VOID(put_text(out, "", *st, 0));
            } else {
                out.append("null");
            }
        }
        out.append(",\"rates\":[");
        {
            TRY(st, Statement::prepare(conn.get(), kRatesSql));
            // `first` is true for the first pass only, which puts a comma before each later rate
            // and none at the start or end of the array.
            for (bool first = true;; first = false) {
                TRY(row, st->step());
                if (!*row) break;
                if (!first) out.push_back(',');
                TRY_VOID(append_optional_number(out, *st, 0));
            }
        }
        out.append("],\"categories\":{");
        TRY(st, Statement::prepare(conn.get(), kCategoriesSql));
        for (bool first = true;; first = false) {
            TRY(row, st->step());
            if (!*row) break;
            // The category's name becomes the key of a JSON object; the second argument is written
            // ahead of it.
            TRY_VOID(put_text(out, first ? "" : ",", *st, 0));
            out.append(":{\"rate\":");
            TRY_VOID(append_optional_number(out, *st, 1));
            out.append(",\"deductible\":");
            TRY_VOID(append_optional_number(out, *st, 2));
            out.push_back('}');
        }
        out.append("}}");
        return out;
    });
}

// Replaces the settings as a whole: all three tables are cleared and filled from `in`, so a rate
// or category left out of the call is gone afterwards. Everything is checked before the lock is
// taken.
CommandResult commands::save_tax_settings(DbState& db, const TaxSettingsInput& in) {
    if (in.country && !find_tax_preset(*in.country)) return std::unexpected(unknown_tax_country(*in.country));
    for (double rate : in.rates) {
        if (!rate_in_range(rate)) return std::unexpected(std::string(kRateOutOfRange));
    }
    for (const TaxCategoryInput& category : in.categories) {
        if (category.rate && !rate_in_range(*category.rate)) return std::unexpected(std::string(kRateOutOfRange));
        if (category.deductible && !share_in_range(*category.deductible))
            return std::unexpected(std::string(kDeductibleOutOfRange));
    }
    return db.with_lock([&in](Connection& conn) -> CommandResult {
        // Clearing and refilling belong to one change: a failed insert leaves before the commit,
        // so the emptied tables are never committed alone.
        TRY(transaction, Transaction::begin(conn));
        TRY_VOID(exec_batch(conn.get(), std::string(kClearSettingsSql).c_str()));
        if (in.country) {
            TRY(st, Statement::prepare(conn.get(), kPutCountrySql));
            TRY_VOID(st->bind_text(1, *in.country));
            TRY_VOID(st->step());
        }
        TRY(rate, Statement::prepare(conn.get(), kPutRateSql));
        for (std::size_t i = 0; i < in.rates.size(); ++i) {
            rate->reset();
            TRY_VOID(rate->bind_int64(1, static_cast<std::int64_t>(i)));
            // Rates go through units and back just as write_details stores them, so a rate picked
            // from the settings and the one on a saved line are the same number.
            TRY_VOID(rate->bind_double(2, rate_percent(rate_units(in.rates[i]))));
            TRY_VOID(rate->step());
        }
        TRY(category, Statement::prepare(conn.get(), kPutCategorySql));
        for (const TaxCategoryInput& c : in.categories) {
            category->reset();
            // " Food" and "Food" become one key, and the later of the two replaces the earlier.
            TRY_VOID(category->bind_text(1, trimmed(c.name)));
            if (c.rate) {
                TRY_VOID(category->bind_double(2, rate_percent(rate_units(*c.rate))));
            } else {
                // The NULL has to be bound explicitly: a reset keeps the old bindings, so a
                // category without a rate would otherwise take over the rate of the one before it.
                TRY_VOID(category->bind_null(2));
            }
            if (c.deductible) {
                TRY_VOID(category->bind_double(3, *c.deductible));
            } else {
                TRY_VOID(category->bind_null(3));
            }
            TRY_VOID(category->step());
        }
        TRY_VOID(transaction->commit());
        return "null";
    });
}

// Checks an expense and its details against each other and settles the amount to store, without
// the database. The result is what write_expense_with_details takes.
std::expected<CheckedSave, std::string> check_expense_with_details(const ExpenseInput& expense,
                                                                   const ExpenseDetailsInput& details) {
    TRY(checked, check_details(details));
    CheckedSave out{expense, std::make_shared<const CheckedDetails>(std::move(*checked))};
    // With an original amount the converted one replaces the amount sent with the expense. This
    // must come before the two checks below, which are about the amount that will be stored.
    if (out.details->converted) out.expense.amount = cents_value(*out.details->converted);
    if (!(out.expense.amount > 0)) return std::unexpected(std::string(kAmountNotPositive));
    if (!out.details->lines.empty()) {
        TRY(amount, to_cents(out.expense.amount));
        Cents sum = 0;
        // The sum must match to the cent. Lines of 100.00 + 19.00 and 50.00 + 3.50 make 10000 +
        // 1900 + 5000 + 350 = 17250, so only an amount of 172.50 passes.
        for (const Line& line : out.details->lines) sum += line.net + line.tax;
        if (sum != *amount) return std::unexpected(lines_do_not_add_up(sum, *amount));
    }
    return out;
}

// Writes the expense first because a new one gets the id here that its details are stored under.
// Both writes need the caller's transaction, or a failure in the second would leave an expense
// without its details.
std::expected<std::int64_t, std::string> write_expense_with_details(Connection& conn, const CheckedSave& save) {
    TRY(id, write_expense(conn, save.expense));
    // An id above 0 is an update, and no changed row means the expense no longer exists; going on
    // would store details that belong to nothing. sqlite3_changes reports the latest write, so it
    // must be asked before write_details runs its own deletes.
    if (save.expense.id > 0 && sqlite3_changes(conn.get()) == 0)
        return std::unexpected(std::string(kDetailsOfMissingExpense));
    TRY_VOID(write_details(conn, *id, *save.details));
    return *id;
}

// For an expense that is already written. Unlike check_expense_with_details it neither compares
// the lines with the amount nor applies the converted amount, so the caller answers for both.
std::expected<void, std::string> write_expense_details(Connection& conn, std::int64_t id,
                                                       const ExpenseDetailsInput& details) {
    TRY(checked, check_details(details));
    return write_details(conn, id, *checked);
}

// Writes the same shape as get_expense_details, but from input that is not stored: its figures
// appear as given, without passing through cents or units.
void append_details_json(std::string& out, const std::optional<ExpenseDetailsInput>& details) {
    if (!details) {
        out.append("null");
        return;
    }
    out.append("{\"tax\":[");
    for (std::size_t i = 0; i < details->tax.size(); ++i) {
        if (i) out.push_back(',');
        append_line_json(out, details->tax[i].rate, details->tax[i].net, details->tax[i].tax);
    }
    out.append("],\"deductible\":");
    append_number_or_null(out, details->deductible);
    out.append(",\"original\":");
    if (!details->original) {
        out.append("null}");
        return;
    }
    out.append("{\"amount\":");
    append_json_number(out, details->original->amount);
    out.append(",\"currency\":");
    append_json_string(out, details->original->currency);
    out.append(",\"rate\":");
    append_json_number(out, details->original->rate);
    out.append("}}");
}

CommandResult commands::save_expense_with_details(DbState& db, const ExpenseInput& expense,
                                                  const ExpenseDetailsInput& details) {
    // Every refusal before the lock: nothing is stored, and the database is not waited for.
    TRY(checked, check_expense_with_details(expense, details));
    return db.with_lock([&](Connection& conn) -> CommandResult {
        TRY(transaction, Transaction::begin(conn));
        TRY(id, write_expense_with_details(conn, *checked));
        TRY_VOID(transaction->commit());
        // The answer is the bare id, which is how the page learns the id of a new expense.
        return std::to_string(*id);
    });
}

// Puts together two tables, either of which may have nothing for the expense. It answers null when
// both are empty, and an unknown id looks the same.
CommandResult commands::get_expense_details(DbState& db, std::int64_t id) {
    return db.with_lock([id](Connection& conn) -> CommandResult {
        std::string out = "{\"tax\":[";
        bool any = false;
        {
            TRY(st, Statement::prepare(conn.get(), kLinesSql));
            TRY_VOID(st->bind_int64(1, id));
            for (;;) {
                TRY(row, st->step());
                if (!*row) break;
                if (any) out.push_back(',');
                any = true;
                TRY(rate, st->amount(0));
                TRY(net, st->id(1));
                TRY(tax, st->id(2));
                append_line_json(out, *rate, cents_value(*net), cents_value(*tax));
            }
        }
        out.append("],\"deductible\":");
        TRY(st, Statement::prepare(conn.get(), kDetailsSql));
        TRY_VOID(st->bind_int64(1, id));
        TRY(row, st->step());
        // The JSON begun in `out` is dropped here; null says there are no details at all.
        if (!*row && !any) return std::string("null");
        if (*row) TRY_VOID(append_optional_number(out, *st, 0));
        if (!*row || st->is_null(1)) {
            // With a row the share has just been written, so only `original` is missing. Without
            // one the text still ends in "deductible": and needs its null first, giving
            // "deductible":null,"original":null.
            out.append(*row ? ",\"original\":null}" : "null,\"original\":null}");
            return out;
        }
        out.append(",\"original\":{\"amount\":");
        TRY_VOID(append_optional_number(out, *st, 1));
        TRY_VOID(put_text(out, ",\"currency\":", *st, 2));
        out.append(",\"rate\":");
        TRY_VOID(append_optional_number(out, *st, 3));
        out.append("}}");
        return out;
    });
}

// Works out one line from its net or its gross amount, reading `gross` only when there is no
// `net`. It stores nothing.
CommandResult commands::compute_tax_line(double rate, std::optional<double> net, std::optional<double> gross) {
    if (!rate_in_range(rate)) return std::unexpected(std::string(kRateOutOfRange));
    const std::int64_t units = rate_units(rate);
    NetAndTax line{};
    if (net) {
        TRY(cents, to_cents(*net));
        if (*cents < 0) return std::unexpected(std::string(kNegativeNet));
        line = {*cents, tax_of_net(*cents, units)};
    } else {
        // With neither amount given the line is computed from a gross of 0.
        TRY(cents, to_cents(gross.value_or(0)));
        if (*cents < 0) return std::unexpected(std::string(kNegativeGross));
        line = split_gross(*cents, units);
    }
    std::string out;
    // The rate answered is the one the units express, the same that would be stored, and may
    // differ from a finer one that was sent.
    append_line_json(out, rate_percent(units), cents_value(line.net), cents_value(line.tax));
    return out;
}

CommandResult commands::tax_report(DbState& db, const ReportPeriod& period) {
    return db.with_lock([&period](Connection& conn) -> CommandResult {
        // Keyed by the rate's units, highest first; every sum in whole cents.
        std::map<std::int64_t, Sums, std::greater<>> by_rate;
        {
            TRY(st, period_statement(conn, kReportLinesSql, period));
            for (;;) {
                TRY(row, st->step());
                if (!*row) break;
                TRY(line, read_tax_line_row(*st));
                // Grouping by integer units keeps equal rates in one group where doubles might
                // differ in their last digits. A rate seen for the first time starts from zero
                // sums.
                Sums& sums = by_rate[rate_units(line->rate)];
                sums.net += line->net;
                sums.tax += line->tax;
                sums.deductible += line->deductible;
                // Counts expenses, not lines, which works only because the lines of one expense
                // come together. If expense 7 has lines at 19, 7 and 19 percent, each rate
                // remembers 7 on its own, so both count it once.
                if (sums.last_expense != line->expense) ++sums.count;
                sums.last_expense = line->expense;
            }
        }
        // Only `net` and `count` are used here, and `net` holds the full amounts, since these
        // expenses have no tax split out.
        Sums untaxed;
        {
            TRY(st, period_statement(conn, kUntaxedSql, period));
            for (;;) {
                TRY(row, st->step());
                if (!*row) break;
                TRY(amount, st->amount(0));
                TRY(cents, to_cents(*amount));
                untaxed.net += *cents;
                ++untaxed.count;
            }
        }
        Sums total;
        std::string out = "{\"by_rate\":[";
        for (const auto& [rate, sums] : by_rate) {
            // total.count is the number of rates written so far and serves only to place the
            // commas; it is not part of the answer.
            if (total.count) out.push_back(',');
            ++total.count;
            total.net += sums.net;
            total.tax += sums.tax;
            total.deductible += sums.deductible;
            out.append("{\"rate\":");
            append_json_number(out, rate_percent(rate));
            append_money(out, ",\"net\":", sums.net);
            append_money(out, ",\"tax\":", sums.tax);
            append_money(out, ",\"gross\":", sums.net + sums.tax);
            append_money(out, ",\"deductible_tax\":", sums.deductible);
            // An expense with lines at two rates is in both counts, so they can add up to more
            // than the number of expenses.
            out.append(",\"count\":").append(std::to_string(sums.count)).push_back('}');
        }
        // The totals cover expenses with tax lines only. Those without are reported apart under
        // `untaxed` and must be added for the whole period's spending.
        append_money(out, "],\"total\":{\"net\":", total.net);
        append_money(out, ",\"tax\":", total.tax);
        append_money(out, ",\"gross\":", total.net + total.tax);
        append_money(out, ",\"deductible_tax\":", total.deductible);
        out.append("},\"untaxed\":{\"count\":").append(std::to_string(untaxed.count));
        append_money(out, ",\"gross\":", untaxed.net);
        out.append("}}");
        return out;
    });
}

// Uses the same converted_cents as check_details, so the amount shown beforehand is the one a save
// will store.
CommandResult commands::convert_amount(double amount, double rate) {
    if (!(rate > 0)) return std::unexpected(std::string(kExchangeRateNotPositive));
    TRY(cents, converted_cents(amount, rate));
    std::string out;
    append_json_number(out, cents_value(*cents));
    return out;
}

CommandResult commands::last_exchange_rate(DbState& db, std::string_view currency) {
    auto code = currency_code(currency);
    if (!code) return std::unexpected(std::string(kNotACurrency));
    return db.with_lock([&code](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), kLastRateSql));
        // The code is in capitals by now, as check_details stores it, so "usd" finds expenses
        // saved as "USD".
        TRY_VOID(st->bind_text(1, *code));
        TRY(row, st->step());
        // A currency not used on any stored expense is no error; the page gets null and has no
        // rate to suggest.
        if (!*row) return std::string("null");
        std::string out;
        TRY_VOID(append_optional_number(out, *st, 0));
        return out;
    });
}

// Answers an object keyed by expense id with only the expenses that have an original amount, such
// as {"12":{"currency":"USD","amount":30}}. Without any it is {}.
CommandResult commands::expense_detail_marks(DbState& db) {
    return db.with_lock([](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), kDetailMarksSql));
        std::string out = "{";
        for (;;) {
            TRY(row, st->step());
            if (!*row) break;
            TRY(id, st->id(0));
            // Anything beyond the opening brace means an entry has been written, so a comma is
            // due.
            if (out.size() > 1) out.push_back(',');
            out.append("\"").append(std::to_string(*id)).append("\":");
            TRY_VOID(put_text(out, "{\"currency\":", *st, 1));
            out.append(",\"amount\":");
            TRY_VOID(append_optional_number(out, *st, 2));
            out.push_back('}');
        }
        out.push_back('}');
        return out;
    });
}

}  // namespace expenses
