#pragma once

// What a scan of a receipt found: the expense's fields (each missing when not found), how sure
// the reader is of each, where they came from and the text they were read from.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

struct TaxLine {
    std::optional<double> rate;  // percent: 19 for 19 %
    std::optional<double> net;
    std::optional<double> tax;
    friend bool operator==(const TaxLine&, const TaxLine&) = default;
};

struct ScanFields {
    std::optional<std::string> expense_date;  // YYYY-MM-DD
    std::optional<double> amount;             // the gross total
    std::optional<std::string> vendor;
    std::optional<std::string> currency;  // ISO 4217 code
    std::vector<TaxLine> tax;
};

// 0 (not found) to 1 (read exactly, as from an e-invoice).
struct FieldConfidence {
    double expense_date = 0;
    double amount = 0;
    double vendor = 0;
    double currency = 0;
    double tax = 0;
};

enum class ScanSource { e_invoice, pdf_text, ocr };

struct ScanResult {
    ScanFields fields;
    FieldConfidence confidence;
    ScanSource source = ScanSource::ocr;
    std::string text;
};

// The command's answer: {"fields": {...}, "confidence": {...}, "source", "text"}, null for a field
// not found.
std::string scan_result_json(const ScanResult& result);

}  // namespace expenses
