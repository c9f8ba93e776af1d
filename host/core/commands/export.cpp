/*
 * Builds CSV text from the expense tables and, for the export command, saves it to a file the user
 * picks. The plain and detailed exports are each described by an ExportTable and go through
 * build_table, which tries to order the rows in this program before falling back to a query that
 * SQL sorts. The tax export has a query and loop of its own. All three write their lines through
 * CsvLine, which appends to the string being built. The builders take a Connection and leave the
 * locking to their caller.
 */
#include "commands/export.hpp"

#include "commands/tax.hpp"
#include "commands/tax_money.hpp"

#include "text/output_buffer.hpp"
#include "platform/platform.hpp"
#include "text/row_order.hpp"
#include "db/statement.hpp"
#include "text/text_format.hpp"
#include "try.hpp"
#include "text/utf8.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace expenses {

namespace {

constexpr std::string_view kExportNameSql = "SELECT 'expenses_' || date('now','localtime') || '.csv'";

// Every field of a line is one of these, in the export's form.
enum class Field { text, amount, optional_number };

// An export: its rows in table order with the id last (for putting in the export's order here),
// the same rows in that order by SQL, and the header naming its fields.
struct ExportTable {
    std::string_view scan_sql;
    std::string_view sorted_sql;
    const char* header;
    // Its length is also the id's column in scan_sql, so a new field needs an entry here, a column
    // before the id there, the same column in sorted_sql and a name in header.
    std::span<const Field> fields;
};

constexpr Field kExpenseFields[] = {Field::text, Field::text, Field::text, Field::amount, Field::text, Field::text};
constexpr ExportTable kExpenses{
    "SELECT expense_date,category,vendor,amount,payment_method,notes,id FROM expenses",
    "SELECT expense_date,category,vendor,amount,payment_method,notes\n"
    "       FROM expenses ORDER BY expense_date DESC, id DESC",
    "Date,Category,Vendor,Amount,Payment Method,Notes\r\n",
    kExpenseFields,
};

// The optional numbers are the original amount and the exchange rate: the LEFT JOIN keeps an
// expense that has no details row, and its detail columns are then NULL.
constexpr Field kDetailedFields[] = {
    Field::text, Field::text,           Field::text, Field::amount, Field::text, Field::text, Field::optional_number,
    Field::text, Field::optional_number};
constexpr ExportTable kDetailed{
    "SELECT e.expense_date,e.category,e.vendor,e.amount,e.payment_method,e.notes,\n"
    "       d.original_amount,d.original_currency,d.exchange_rate,e.id\n"
    "       FROM expenses e LEFT JOIN expense_details d ON d.expense_id = e.id",
    "SELECT e.expense_date,e.category,e.vendor,e.amount,e.payment_method,e.notes,\n"
    "       d.original_amount,d.original_currency,d.exchange_rate\n"
    "       FROM expenses e LEFT JOIN expense_details d ON d.expense_id = e.id\n"
    "       ORDER BY e.expense_date DESC, e.id DESC",
    "Date,Category,Vendor,Amount,Payment Method,Notes,Original Amount,Original Currency,Exchange Rate\r\n",
    kDetailedFields,
};

constexpr const char* kTaxHeader = "Date,Vendor,Category,Rate,Net,Tax,Deductible Tax\r\n";

// Gives a name such as expenses_2024-03-05.csv. Any failure here yields the plain name instead, so
// a missing date never stops an export.
std::string export_file_name(Connection& conn) {
    auto st = Statement::prepare(conn.get(), kExportNameSql);
    if (!st) return "expenses.csv";
    auto row = st->step();
    if (!row || !*row) return "expenses.csv";
    auto name = st->text(0);
    if (!name || name->empty()) return "expenses.csv";
    return std::string(*name);
}

// One export line: the row's first fields as `fields` say, and CRLF.
std::expected<void, std::string> append_csv_row(std::string& out, const Statement& st, std::span<const Field> fields) {
    CsvLine line(out);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int col = static_cast<int>(i);
        if (fields[i] == Field::text) {
            TRY(value, st.text(col));
            // A NULL optional number becomes an empty field, which keeps the later columns under
            // their headings and tells "not recorded" from 0.
            line.text(*value);
        } else if (fields[i] == Field::optional_number && st.is_null(col)) {
            line.text("");
        } else {
            TRY(value, st.amount(col));
            line.number(*value);
        }
    }
    line.end();
    return {};
}

std::expected<std::string, std::string> build_table(Connection& conn, const ExportTable& table) {
    // The id follows the last exported field: column 6 for the six plain fields, column 9 for the
    // nine detailed ones. It orders the rows and is never written.
    const int id_col = static_cast<int>(table.fields.size());
    TRY(sorted, sorted_rows(conn, table.scan_sql, 0, id_col, RowJoin{table.header, "", ""},
                            [&table](std::string& out, const Statement& st) {
                                // The row's error text is dropped here, since the callback can
                                // answer just yes or no.
                                return append_csv_row(out, st, table.fields).has_value();
                            }));
    // An empty result means the rows could not be put in order here, so the sorted query below
    // reads them afresh.
    if (*sorted) return std::move(**sorted);
    TRY(st, Statement::prepare(conn.get(), table.sorted_sql));
    std::string out = table.header;
    reserve_output(out, conn);
    for (;;) {
        TRY(row, st->step());
        if (!*row) break;
        TRY_VOID(append_csv_row(out, *st, table.fields));
    }
    return out;
}

}  // namespace

// The comma goes before each field but the first, so three fields get two commas and none trails.
void CsvLine::text(std::string_view value) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_csv_field(out_, value);
}

void CsvLine::number(double value) {
    // The buffer is reused between numbers and the formatter appends, so without this a field
    // would begin with the previous number.
    number_.clear();
    append_plain_decimal(number_, value);
    text(number_);
}

void CsvLine::end() { out_.append("\r\n"); }

std::expected<CsvExport, std::string> build_csv_export(Connection& conn) {
    TRY(csv, build_table(conn, kExpenses));
    return CsvExport{export_file_name(conn), std::move(*csv)};
}

std::expected<std::string, std::string> build_detailed_export(Connection& conn) { return build_table(conn, kDetailed); }

std::expected<std::string, std::string> build_tax_export(Connection& conn) {
    // The line number comes last in the order, so one expense's tax lines stay together and in
    // sequence.
    TRY(st, Statement::prepare(
                conn.get(), std::string(kTaxLineRowsSql) + "       ORDER BY e.expense_date DESC, e.id DESC, l.line"));
    std::string out = kTaxHeader;
    for (;;) {
        TRY(row, st->step());
        if (!*row) break;
        TRY(line, read_tax_line_row(*st));
        TRY(date, st->text(kTaxLineDate));
        TRY(vendor, st->text(kTaxLineVendor));
        TRY(category, st->text(kTaxLineCategory));
        CsvLine csv(out);
        // Vendor comes before category here, as in kTaxHeader; the other two exports have them the
        // other way round.
        csv.text(*date);
        csv.text(*vendor);
        csv.text(*category);
        csv.number(line->rate);
        // The three sums are held in cents and converted for the file, while the rate is written
        // as it is.
        csv.number(cents_value(line->net));
        csv.number(cents_value(line->tax));
        csv.number(cents_value(line->deductible));
        csv.end();
    }
    return out;
}

CommandResult commands::export_csv(DbState& db, SaveDialog* dialog) {
    // The whole file is built under one hold of the lock, and the lock is gone before the
    // dialog opens: the user may take as long as they like choosing a file.
    TRY(text, db.with_lock(build_csv_export));
    std::optional<std::string> path =
        dialog ? dialog->choose_save_path(text->default_name, kCsvFileType) : std::nullopt;
    // No dialog, no choice and an empty path all answer null, which is not an error, and nothing
    // is written.
    if (!path || path->empty()) return "null";
    TRY_VOID(write_file_replacing(*path, text->csv));
    std::string out;
    // The file is written under the path as chosen; just the answer is converted, because JSON
    // text must be valid UTF-8.
    append_json_string(out, utf8_lossy(*path));
    return out;
}

}  // namespace expenses
