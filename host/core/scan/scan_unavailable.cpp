#include "scan/scan.hpp"

namespace expenses {

// The Windows edition has no OCR or PDF libraries yet.
std::expected<ScanResult, std::string> scan_receipt_bytes(std::string_view, std::string_view, std::stop_token) {
    return std::unexpected(std::string("Scanning receipts is not available in the Windows edition yet"));
}

std::optional<std::string> receipt_text_without_ocr(std::string_view) { return std::nullopt; }

}  // namespace expenses
