#pragma once

// Small PDF files made with QPDF for the scan's tests: pages of text in a simple or a composite
// font, an attached file, a picture in any of a PDF's encodings, a password.

#include <optional>
#include <string>
#include <vector>

namespace test {

// A picture as its stream holds it.
struct PdfImage {
    std::string bytes;  // encoded by `filter`
    int width = 0, height = 0;
    std::string filter = "/DCTDecode";
    std::string decode_parms = "null";
    std::string extra = "";  // more of the image's dictionary, e.g. "/Decode [1 0]"
    bool deflated = false;   // compressed again, with /FlateDecode first
    int bits = 8;
};

struct PdfPlan {
    std::vector<std::string> lines{};  // one text line each, top down (Latin-1 characters)
    bool composite_font = false;       // 2-byte codes mapped by a ToUnicode CMap
    std::optional<std::pair<std::string, std::string>> attachment{};  // name, bytes
    std::optional<PdfImage> image{};                                  // the page's only content
    std::optional<std::string> user_password{};
    int pages = 1;
};

std::string make_pdf(const PdfPlan& plan);

}  // namespace test
