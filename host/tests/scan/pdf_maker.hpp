#pragma once

// Small PDF files made with QPDF for the scan's tests: pages of text in a simple or a composite
// font, an attached file, a picture, a password.

#include <optional>
#include <string>
#include <vector>

namespace test {

struct PdfPlan {
    std::vector<std::string> lines{};  // one text line each, top down (Latin-1 characters)
    bool composite_font = false;       // 2-byte codes mapped by a ToUnicode CMap
    std::optional<std::pair<std::string, std::string>> attachment{};  // name, bytes
    std::optional<std::string> jpeg{};                                // the page's only content: this picture
    int jpeg_width = 0, jpeg_height = 0;
    std::optional<std::string> user_password{};
    int pages = 1;
};

std::string make_pdf(const PdfPlan& plan);

}  // namespace test
