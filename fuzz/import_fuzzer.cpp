// libFuzzer target over the import's readers (CSV with its column heuristics, OFX, QIF, CAMT.053
// and its ZIPs, MT940, the XML reader): any bytes give a preview or one of the whole-file errors,
// never a crash; a line it accepts is an expense that can be stored (a real date, an amount above
// 0, UTF-8 texts) and a line it refuses carries no expense; the page's JSON reads back; and the
// accepted expenses, written as our own export, read back exactly.
//
// Input: the first byte picks the options (bit 0-1: the date order none / day first / month
// first; bit 2: a mapping from the next byte's nibbles instead of the detected one; bit 3-4:
// "Amounts are charges" not given / true / false), the rest is the file.
#include "import/statement_import.hpp"
#include "text/xml_reader.hpp"
#include "text/text_format.hpp"
#include "text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace expenses;

[[noreturn]] void violated(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "\n*** %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size() > 2000 ? 2000 : detail.size()), detail.data());
    std::abort();
}

bool known_file_error(const std::string& e) {
    if (e == "The file is empty." || e == "The file has no lines after its header." ||
        e == "This is not a CSV file: it holds binary data." || e == "The file is larger than 100 MB.")
        return true;
    if (e.starts_with("Line ") && e.ends_with(" is longer than 1 MB.")) return true;
    if (e == "The file holds no transactions." || e == kXmlDeclarations || e.starts_with("This is not a readable ") ||
        e.starts_with("The ZIP file "))
        return true;
    return e.starts_with("The mapping names column ");
}

bool has_controls(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    }
    return false;
}

void check_expense(const ExpenseInput& e, std::size_t line) {
    const std::string where = "line " + std::to_string(line);
    if (!std::isfinite(e.amount) || !(e.amount > 0)) violated("an accepted line has no positive amount", where);
    const DateCell cell = read_date(e.expense_date);
    if (e.expense_date.size() != 10 || !cell.fixed || *cell.fixed != e.expense_date)
        violated("an accepted line has no YYYY-MM-DD date", where + ": " + e.expense_date);
    for (const std::string* text : {&e.vendor, &e.category, &e.payment_method, &e.notes}) {
        if (utf8_error(*text)) violated("an accepted line has a text that is not UTF-8", where);
    }
}

// The accepted money-out lines as our own export writes them must read back as the same expenses.
void check_round_trip(const ImportPreview& p) {
    std::string csv = "Date,Category,Vendor,Amount,Payment Method,Notes\r\n";
    std::vector<const ExpenseInput*> written;
    for (const auto& r : p.rows) {
        if (!r.expense || r.income) continue;
        const ExpenseInput& e = *r.expense;
        // Control bytes in bulk would make the copy look binary; the export never meets them.
        if (has_controls(e.vendor) || has_controls(e.category) || has_controls(e.payment_method) ||
            has_controls(e.notes))
            return;
        for (const std::string* text : {&e.expense_date, &e.category, &e.vendor}) {
            append_csv_field(csv, *text);
            csv.push_back(',');
        }
        std::string amount;
        append_plain_decimal(amount, e.amount);
        append_csv_field(csv, amount);
        csv.push_back(',');
        append_csv_field(csv, e.payment_method);
        csv.push_back(',');
        append_csv_field(csv, e.notes);
        csv.append("\r\n");
        written.push_back(&e);
    }
    if (written.empty() || csv.size() > kMaxImportBytes / 100) return;
    const auto back = read_csv_import(csv, {}, {});
    if (!back) violated("our own export of accepted lines is refused", back.error() + "\n" + csv);
    if (!back->own_export) violated("our own export is not recognised", csv);
    if (back->rows.size() != written.size()) violated("our own export reads back with another line count", csv);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const ImportRow& r = back->rows[i];
        const ExpenseInput& e = *written[i];
        if (!r.expense || r.income) violated("an exported line reads back refused or as money in", r.error + "\n" + csv);
        const ExpenseInput& b = *r.expense;
        if (b.expense_date != e.expense_date || b.category != e.category || b.vendor != e.vendor ||
            b.amount != e.amount || b.payment_method != e.payment_method || b.notes != e.notes)
            violated("an exported line reads back changed", csv);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    ImportOptions options;
    if ((flags & 3) == 1) options.date_order = DateOrder::day_first;
    if ((flags & 3) == 2) options.date_order = DateOrder::month_first;
    if (((flags >> 3) & 3) == 1) options.charges = true;
    if (((flags >> 3) & 3) == 2) options.charges = false;
    if ((flags & 4) && !file.empty()) {
        const auto b = static_cast<std::uint8_t>(file[0]);
        file.remove_prefix(1);
        Mapping m;
        m.date = b & 0x0F;
        m.amount = b >> 4;
        if (m.amount == m.date) m.amount = std::nullopt;
        m.vendor = 0;
        options.mapping = m;
    }

    StoredKeys stored;
    stored.add("2024-01-01", 12.5, "Acme");
    stored.add_id("ofx:1:F1");
    const auto preview = read_import(file, options, stored);
    if (!preview) {
        if (!known_file_error(preview.error())) violated("an unknown whole-file error", preview.error());
        return 0;
    }

    std::size_t last_line = preview->header_line;
    for (const auto& r : preview->rows) {
        // A statement may hold two transactions on one line (XML written without line breaks).
        if (preview->format == "CSV" ? r.line <= last_line : r.line < last_line)
            violated("line numbers do not rise", std::to_string(r.line));
        last_line = r.line;
        if (r.error.empty() != r.expense.has_value())
            violated("a line is both refused and accepted, or neither", std::to_string(r.line) + ": " + r.error);
        if (r.expense) check_expense(*r.expense, r.line);
        if (!r.expense && (r.duplicate || r.income || r.payment))
            violated("a refused line is flagged", std::to_string(r.line));
        if (r.payment && !r.income) violated("a card payment is not money in", std::to_string(r.line));
        if (utf8_error(r.error)) violated("an error text is not UTF-8", r.error);
    }

    std::string json;
    append_import_preview_json(json, *preview);
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed["rows"].is_array() || parsed["rows"].size() != preview->rows.size())
        violated("the preview's JSON does not read back", json);
    for (const auto& row : parsed["rows"]) {
        if (row["expense"].is_null() == row["error"].is_null())
            violated("a JSON row has both an expense and an error, or neither", row.dump());
    }

    check_round_trip(*preview);
    return 0;
}
