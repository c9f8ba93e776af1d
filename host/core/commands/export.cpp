#include "commands/export.hpp"

#include "text/output_buffer.hpp"
#include "platform/platform.hpp"
#include "text/row_order.hpp"
#include "db/statement.hpp"
#include "text/text_format.hpp"
#include "try.hpp"
#include "text/utf8.hpp"

#include <optional>
#include <string_view>

namespace expenses {

namespace {

constexpr std::string_view kExportNameSql = "SELECT 'expenses_' || date('now','localtime') || '.csv'";
constexpr std::string_view kExportSql =
    "SELECT expense_date,category,vendor,amount,payment_method,notes\n"
    "       FROM expenses ORDER BY expense_date DESC, id DESC";
// The same rows in table order, with the id, for putting in the export's order here.
constexpr std::string_view kExportScanSql =
    "SELECT expense_date,category,vendor,amount,payment_method,notes,id FROM expenses";

constexpr const char* kCsvHeader = "Date,Category,Vendor,Amount,Payment Method,Notes\r\n";

std::string export_file_name(Connection& conn) {
    auto st = Statement::prepare(conn.get(), kExportNameSql);
    if (!st) return "expenses.csv";
    auto row = st->step();
    if (!row || !*row) return "expenses.csv";
    auto name = st->text(0);
    if (!name || name->empty()) return "expenses.csv";
    return std::string(*name);
}

// One export line: the six fields of columns 0 to 5 and CRLF.
std::expected<void, std::string> append_csv_row(std::string& out, const Statement& st, std::string& amount) {
    for (int col = 0; col < 6; ++col) {
        if (col > 0) out.push_back(',');
        if (col == 3) {
            TRY(value, st.amount(col));
            amount.clear();
            append_plain_decimal(amount, *value);
            append_csv_field(out, amount);
        } else {
            TRY(value, st.text(col));
            append_csv_field(out, *value);
        }
    }
    out.append("\r\n");
    return {};
}

}  // namespace

std::expected<CsvExport, std::string> build_csv_export(Connection& conn) {
    CsvExport result{export_file_name(conn), kCsvHeader};
    std::string amount;
    TRY(sorted, sorted_rows(conn, kExportScanSql, 0, 6, RowJoin{kCsvHeader, "", ""},
                            [&amount](std::string& out, const Statement& st) {
                                return append_csv_row(out, st, amount).has_value();
                            }));
    if (*sorted) {
        result.csv = std::move(**sorted);
        return result;
    }
    TRY(st, Statement::prepare(conn.get(), kExportSql));
    std::string& out = result.csv;
    reserve_output(out, conn);
    for (;;) {
        TRY(row, st->step());
        if (!*row) break;
        TRY_VOID(append_csv_row(out, *st, amount));
    }
    return result;
}

CommandResult commands::export_csv(DbState& db, SaveDialog* dialog) {
    // The whole file is built under one hold of the lock, and the lock is gone before the
    // dialog opens: the user may take as long as they like choosing a file.
    TRY(text, db.with_lock(build_csv_export));
    std::optional<std::string> path =
        dialog ? dialog->choose_save_path(text->default_name, kCsvFileType) : std::nullopt;
    if (!path || path->empty()) return "null";
    TRY_VOID(write_file_replacing(*path, text->csv));
    std::string out;
    append_json_string(out, utf8_lossy(*path));
    return out;
}

}  // namespace expenses
