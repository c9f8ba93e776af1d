/*
 * Writes a ScanResult as one JSON object, appended piece by piece to a single string. Keys and
 * punctuation are mostly literal text, while values go through helpers that escape strings and
 * write null for a missing field. The order of the appends is the object's layout, so moving one
 * can break the JSON.
 */
#include "scan/scan_result.hpp"

#include "text/text_format.hpp"

#include <utility>

namespace expenses {

namespace {

void put_number(std::string& out, const std::optional<double>& value) {
    if (value)
        append_json_number(out, *value);
    else
        out.append("null");
}

void put_text(std::string& out, const std::optional<std::string>& value) {
    if (value)
        append_json_string(out, *value);
    else
        out.append("null");
}

std::string_view source_name(ScanSource source) {
    switch (source) {
        case ScanSource::e_invoice: return "e-invoice";
        case ScanSource::pdf_text: return "pdf-text";
        case ScanSource::ocr: return "ocr";
    }
    return "ocr";
}

// Two decimals are all a confidence needs, and they keep the answer stable across builds.
void put_confidence(std::string& out, double value) {
    // Adding 0.5 before the cast drops the fraction rounds to the nearest hundredth: 0.876 gives
    // 88.1, then 88, then 0.88. This works for values from zero up, which confidences are.
    append_json_number(out, static_cast<double>(static_cast<long long>(value * 100 + 0.5)) / 100);
}

}  // namespace

std::string scan_result_json(const ScanResult& result) {
    const ScanFields& f = result.fields;
    std::string out = "{\"fields\":{\"expense_date\":";
    put_text(out, f.expense_date);
    out.append(",\"amount\":");
    put_number(out, f.amount);
    out.append(",\"vendor\":");
    put_text(out, f.vendor);
    out.append(",\"currency\":");
    put_text(out, f.currency);
    out.append(",\"tax\":[");
    for (std::size_t i = 0; i < f.tax.size(); ++i) {
        // No comma before the first line, so an empty list stays `[]`.
        if (i) out.push_back(',');
        out.append("{\"rate\":");
        put_number(out, f.tax[i].rate);
        out.append(",\"net\":");
        put_number(out, f.tax[i].net);
        out.append(",\"tax\":");
        put_number(out, f.tax[i].tax);
        out.push_back('}');
    }
    const FieldConfidence& c = result.confidence;
    const std::pair<std::string_view, double> confidences[] = {{"expense_date", c.expense_date},
                                                               {"amount", c.amount},
                                                               {"vendor", c.vendor},
                                                               {"currency", c.currency},
                                                               {"tax", c.tax}};
    out.append("]},\"confidence\":{");
    for (const auto& [name, value] : confidences) {
        // Only the first pass finds the opening brace last in `out`; later ones find the end of a
        // value and need a comma.
        if (out.back() != '{') out.push_back(',');
        append_json_string(out, name);
        out.push_back(':');
        put_confidence(out, value);
    }
    out.append("},\"source\":");
    append_json_string(out, source_name(result.source));
    out.append(",\"text\":");
    append_json_string(out, result.text);
    out.push_back('}');
    return out;
}

}  // namespace expenses
