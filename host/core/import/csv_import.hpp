#pragma once

// Reading a CSV file of expenses (our own export, or a bank or card statement) into a preview:
// what each line would become, which lines cannot be read and why, which are money in and which
// are already stored. Nothing here writes; the caller imports the lines the user keeps.

#include "commands/args.hpp"
#include "import/csv_columns.hpp"
#include "import/csv_values.hpp"
#include "import/vendor_defaults.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace expenses {

class Connection;

// Files above this many bytes are refused before they are read ("The file is larger than 100 MB.").
inline constexpr std::size_t kMaxImportBytes = 100'000'000;
// A line (or a record spanning lines) above this many bytes refuses the file.
inline constexpr std::size_t kMaxImportLineBytes = 1'000'000;

// What the user chose in the preview; what is not given is detected.
struct ImportOptions {
    std::optional<Mapping> mapping;
    std::optional<DateOrder> date_order;
    std::optional<bool> charges;  // one amount column: positive amounts are charges (a card statement)
};

// The (date, amount, vendor) of expenses already stored, to flag lines that would add them again.
// Also the banks' own ids of lines imported before.
class StoredKeys {
public:
    void add(std::string_view date, double amount, std::string_view vendor);
    bool contains(std::string_view date, double amount, std::string_view vendor) const;
    std::size_t size() const { return keys_.size(); }
    void add_id(std::string id) { ids_.insert(std::move(id)); }
    // The business's currency: an original amount in it is no foreign amount.
    void set_currency(std::string code) { currency_ = std::move(code); }
    const std::string& currency() const { return currency_; }
    bool contains_id(const std::string& id) const { return ids_.contains(id); }

    // The key of one expense, as compared.
    static std::string key(std::string_view date, double amount, std::string_view vendor);

    // The stored expenses' vendors, with the defaults a line of theirs takes.
    KnownVendors& vendors() { return vendors_; }
    const KnownVendors& vendors() const { return vendors_; }

private:
    std::unordered_set<std::string> keys_, ids_;
    KnownVendors vendors_;
    std::string currency_;
};

// One data line of the file.
struct ImportRow {
    std::size_t line = 0;                  // where the line starts in the file, from 1
    std::optional<ExpenseInput> expense;   // nothing when the line cannot be read
    std::string error;                     // why it cannot be read; empty when it can
    bool duplicate = false;                // stored already, or on an earlier line of the file
    bool income = false;                   // money in: shown, not imported by default
    bool payment = false;                  // money in that pays the card off: never imported by default
    std::optional<double> fee;             // the fee column's amount, when it is not 0
    std::string id;                        // the bank's id of the line (OFX, CAMT, MT940); "" when none
    std::optional<ExpenseDetailsInput> details;  // its tax line and original amount (row_details.hpp)
    std::vector<std::string> warnings;           // what of the line was left out of the expense, and why
};

struct ImportPreview {
    std::string format = "CSV";        // "CSV", "OFX", "QIF", "CAMT.053" or "MT940"
    std::vector<std::string> columns;  // the header's names
    std::size_t header_line = 0;
    Mapping mapping;                   // as given, else as detected
    // The order two-number dates were read in; nothing when the file has none that need one.
    std::optional<DateOrder> date_order;
    bool date_order_ambiguous = false;  // some dates need an order and none is proven or given
    char separator = ',';               // 0: not a CSV file
    char decimal_mark = '.';            // 0: not a CSV file
    std::string encoding;  // "UTF-8" or "Windows-1252"
    bool own_export = false;  // the file is this program's own export
    bool remembered = false;  // read with the choices kept for its layout (layouts.hpp)
    // With one amount column of a bank's file: whether positive amounts are charges, as given, else
    // as detected. Nothing for our own export and for debit and credit columns.
    std::optional<bool> charges;
    std::vector<ImportRow> rows;
};

// Reads `bytes` (a whole file) into a preview, or a whole-file error: "The file is empty.",
// "The file has no lines after its header.", "This is not a CSV file: it holds binary data.",
// "The file is larger than 100 MB.", "Line N is longer than 1 MB.", "The mapping names column N,
// but the file has M columns.".
//
// Money: in our own export every amount is an expense (a negative one is money in). In a bank file
// with one amount column the negative amounts are money out and the positive ones money in, unless
// the amounts are charges (a card statement): then positive ones are money out and negative ones
// money in, and a negative line that names a payment ("PAYMENT RECEIVED - THANK YOU") pays the
// card. Charges are detected when no amount is negative, when the positive ones are three times as
// many, or when they are more and a negative line names a payment or a refund. A debit is money
// out and a credit money in, whatever their signs. Expenses carry positive amounts.
std::expected<ImportPreview, std::string> read_csv_import(std::string_view bytes, const ImportOptions& options,
                                                          const StoredKeys& stored);

// The bytes of the file at `path` (UTF-8), refusing one above kMaxImportBytes without reading it.
// Errors: "The file is larger than 100 MB.", "The file cannot be read: REASON".
std::expected<std::string, std::string> read_import_file(const std::string& path);

// Fills the empty category and payment method of each line (not of our own export) from its
// vendor's latest stored expense, so that what was typed once need not be typed again.
void suggest_from_payees(ImportPreview& preview, const StoredKeys& stored);

// The keys of every stored expense, its vendor's defaults, and the ids of the lines imported before (the import_ids
// table, when there is one) whose expense is still there.
std::expected<StoredKeys, std::string> load_stored_keys(Connection& conn);

// The `mapping`, `date_order` and `charges` of a preview_import argument object (all optional; a
// mapping is an object of field names to a column number or null, a date order "day_first" or
// "month_first", charges true or false).
// Errors in the argument reader's form: "invalid args `KEY` for command `COMMAND`: REASON".
std::expected<ImportOptions, std::string> import_options_from_json(std::string_view command,
                                                                   const nlohmann::json& args);

// The preview as the page receives it:
// {"format":"CSV","columns":[...],"header_line":N,"mapping":{"date":0,...,"notes":null},"date_order":"day_first"|
//  "month_first"|"ask"|null,"separator":";"|null,"decimal_mark":","|null,"encoding":"UTF-8","own_export":false,
//  "charges":true|false|null,"remembered":false,"rows":[{"line":N,"expense":{ExpenseInput}|null,"error":null|"...",
//  "duplicate":false,"income":false,"payment":false,"fee":null|N,"id":null|"...","details":null|{"tax":[{"rate",
//  "net","tax"}],"deductible":null,"original":null|{"amount","currency","rate"}},"warnings":["..."]}]}
void append_import_preview_json(std::string& out, const ImportPreview& preview);

}  // namespace expenses
