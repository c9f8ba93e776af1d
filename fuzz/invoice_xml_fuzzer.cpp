// libFuzzer target over the e-invoice reader: any bytes are an invoice's fields, no invoice, or
// an error text, never a crash; nothing is ever read from outside the input (Expat has no
// handler that could), and what is found is JSON that reads back once written.
#include "scan/invoice_xml.hpp"
#include "scan/scan_result.hpp"
#include "text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    const auto read = expenses::read_invoice_xml(xml);
    if (!read) {
        if (read.error().empty()) std::abort();
        return 0;
    }
    if (!*read) return 0;
    expenses::ScanResult result;
    result.fields = **read;
    // Expat hands out UTF-8 only; the answer must read back as JSON.
    if (!nlohmann::json::accept(expenses::scan_result_json(result))) {
        std::fprintf(stderr, "\n*** an answer that is not JSON\n");
        std::abort();
    }
    return 0;
}
