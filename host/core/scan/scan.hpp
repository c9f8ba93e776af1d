#pragma once

// A receipt's fields read from its bytes, whatever kind of file it is: an e-invoice (UBL or CII
// XML, or a PDF with one attached) read exactly, a PDF's text, or a picture through OCR. The kind
// is told by the bytes themselves, never by the name.

#include "scan/scan_result.hpp"

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace expenses {

// `name` only names the file in an error. Nothing is stored. Once `stop` is requested the scan
// ends as soon as it can, with an error its caller tells by the token.
std::expected<ScanResult, std::string> scan_receipt_bytes(std::string_view name, std::string_view bytes,
                                                          std::stop_token stop = {});

// The text a scan of `bytes` would answer, when it comes without OCR (which takes seconds): an
// e-invoice's, or a PDF's text layer. Nothing for a picture, a PDF without text, or a file the scan
// would refuse.
std::optional<std::string> receipt_text_without_ocr(std::string_view bytes);

}  // namespace expenses
