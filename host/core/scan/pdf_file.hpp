#pragma once

// What a receipt's PDF holds for a scan, read with QPDF: an attached e-invoice (Factur-X,
// ZUGFeRD, XRechnung), the first pages' text, and for a scanned PDF without text the first
// page's picture (a fax or office scanner's CCITT page decoded by libtiff).

#include "scan/ocr.hpp"

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace expenses {

// Only the first pages are read: a receipt's fields are there, and a long document stays quick.
inline constexpr int kPdfPagesRead = 3;

struct PdfPicture {
    std::string encoded;  // a JPEG or JPEG 2000 file's bytes, or empty:
    RawPixels raw;        // the decoded samples
};

struct PdfContents {
    std::optional<std::string> invoice_xml;
    std::string text;
    std::optional<PdfPicture> picture;  // only when there is no text
};

// unreadable_picture: the page's picture is in a format no linked library decodes (JBIG2).
enum class PdfFault { password, damaged, unreadable_picture };

struct PdfError {
    PdfFault fault;
    std::string reason;
};

// A stop requested ends the reading between pages, as a damaged file would.
std::expected<PdfContents, PdfError> read_pdf(std::string_view bytes, std::stop_token stop = {});

}  // namespace expenses
