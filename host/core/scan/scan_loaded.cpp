#include "scan/scan_module.hpp"

// The core's side of scan.hpp on Linux: each call goes to the module, loaded on the first.

namespace expenses {

std::expected<ScanResult, std::string> scan_receipt_bytes(std::string_view name, std::string_view bytes,
                                                          std::stop_token stop) {
    auto module = scan_module();
    if (!module) return std::unexpected(module.error());
    return (*module)->scan(name, bytes, std::move(stop));
}

std::optional<std::string> receipt_text_without_ocr(std::string_view bytes) {
    // Without the module there is no scan, and so no text it would answer.
    auto module = scan_module();
    if (!module) return std::nullopt;
    return (*module)->text_without_ocr(bytes);
}

}  // namespace expenses
