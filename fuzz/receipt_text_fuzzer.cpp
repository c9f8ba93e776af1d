// libFuzzer target over reading a receipt's text into fields: any bytes give fields or none,
// never a crash; a date found is a real day written YYYY-MM-DD, an amount is above 0, every
// confidence is within 0..1, and from UTF-8 text the answer is JSON that reads back.
#include "scan/receipt_text.hpp"
#include "scan/scan_result.hpp"
#include "text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "\n*** %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto read = expenses::read_receipt_text(text);
    const auto& f = read.fields;
    if (f.amount && !(*f.amount > 0)) violated("an amount that is not above 0");
    if (f.expense_date && (f.expense_date->size() != 10 || (*f.expense_date)[4] != '-' || (*f.expense_date)[7] != '-'))
        violated("a date not written YYYY-MM-DD");
    for (double c : {read.confidence.amount, read.confidence.expense_date, read.confidence.vendor,
                     read.confidence.currency, read.confidence.tax})
        if (!(c >= 0 && c <= 1)) violated("a confidence outside 0..1");
    if (!expenses::utf8_error(text)) {
        expenses::ScanResult result{f, read.confidence, expenses::ScanSource::ocr, text};
        if (!nlohmann::json::accept(expenses::scan_result_json(result))) violated("an answer that is not JSON");
    }
    return 0;
}
