// A scanned PDF's page picture as the OCR is given it: a fax or office scanner's 1-bit page
// (CCITT Group 4 or 3) decoded the same and the right way round whatever the stream's parameters,
// /Decode array and filters before it, and read into the same fields as the picture it was made
// from; a JBIG2 page refused by its text rather than read as nothing.

#include "fixture.hpp"
#include "pdf_maker.hpp"
#include "scan/pdf_file.hpp"

#include <bit>
#include <numeric>
#include <string>

namespace {

using test::ordered_json;

std::string drawn(const std::string& name) {
    const auto bytes = test::read_file(std::string(EXPENSES_SCAN_PICTURES) + "/" + name);
    EXPECT_TRUE(bytes) << name;
    return bytes.value_or("");
}

// The bookshop's receipt (books-upright.png, 560 × 760) as a CCITT stream drawn by draw_receipts.sh.
test::PdfImage fax_page(const std::string& stream, std::string parms, std::string extra = "", int width = 560) {
    return {.bytes = drawn(stream),
            .width = width,
            .height = 760,
            .filter = "/CCITTFaxDecode",
            .decode_parms = std::move(parms),
            .extra = std::move(extra),
            .bits = 1};
}

// The page's 560 × 760 pixels as rows of 70 bytes, 0 bits black as the OCR takes raw samples.
std::string bookshop_pixels(const test::PdfImage& image) {
    const auto pdf = expenses::read_pdf(test::make_pdf({.image = image}));
    EXPECT_TRUE(pdf) << pdf.error().reason;
    if (!pdf || !pdf->picture) return "";
    const expenses::RawPixels& raw = pdf->picture->raw;
    EXPECT_EQ(raw.bits, 1);
    EXPECT_EQ(raw.height, 760);
    const std::size_t row = (static_cast<std::size_t>(raw.width) + 7) / 8;
    std::string out;
    for (std::size_t y = 0; y < 760 && (y + 1) * row <= raw.data.size(); ++y) out += raw.data.substr(y * row, 70);
    return out;
}

TEST(PdfPictures, FaxPagesDecodeToTheSamePixelsTheRightWayRound) {
    const std::string plain = bookshop_pixels(fax_page("books.g4", "<< /K -1 /Columns 560 /Rows 760 >>"));
    ASSERT_EQ(plain.size(), 70u * 760);
    // Black print on white paper: a few percent of the page, not most of it.
    const auto black = std::accumulate(plain.begin(), plain.end(), std::size_t{0}, [](std::size_t n, char byte) {
        return n + 8 - std::popcount(static_cast<unsigned char>(byte));
    });
    EXPECT_GT(black, plain.size() * 8 / 500);
    EXPECT_LT(black, plain.size() * 8 / 10);

    test::PdfImage deflated = fax_page("books.g4", "<< /K -1 /Columns 560 >>");
    deflated.deflated = true;
    const struct {
        const char* name;
        test::PdfImage image;
    } cases[] = {
        {"without Rows", fax_page("books.g4", "<< /K -1 /Columns 560 >>")},
        {"ink as white runs, BlackIs1", fax_page("books-negated.g4", "<< /K -1 /Columns 560 /BlackIs1 true >>")},
        {"ink as white runs, Decode [1 0]", fax_page("books-negated.g4", "<< /K -1 /Columns 560 >>", "/Decode [1 0]")},
        {"BlackIs1 and Decode [1 0]",
         fax_page("books.g4", "<< /K -1 /Columns 560 /BlackIs1 true >>", "/Decode [1.0 0.0]")},
        {"an image mask", fax_page("books.g4", "<< /K -1 /Columns 560 >>", "/ImageMask true")},
        {"after FlateDecode", deflated},
        {"Group 3 with end-of-line codes", fax_page("books.g3", "<< /K 0 /Columns 1728 /EndOfLine true >>", "", 1728)},
        {"Group 3 with the codes, not said", fax_page("books.g3", "<< /K 0 /Columns 1728 >>", "", 1728)},
    };
    for (const auto& c : cases) EXPECT_TRUE(bookshop_pixels(c.image) == plain) << c.name;
}

class ScannedPdfs : public test::CoreTest {
protected:
    ordered_json scan(const std::string& name, const std::string& bytes) {
        const auto r = call("scan_receipt", ordered_json{{"name", name}, {"data_base64", test::base64(bytes)}}.dump());
        EXPECT_TRUE(r) << r.error();
        return r ? ordered_json::parse(*r) : ordered_json();
    }
};

// The fax page reads as the picture it was made from.
TEST_F(ScannedPdfs, AFaxPageReadsTheFieldsOfItsPicture) {
    const auto picture = scan("books.png", drawn("books-upright.png"));
    const auto page = scan("fax.pdf", test::make_pdf({.image = fax_page("books.g4", "<< /K -1 /Columns 560 >>")}));
    EXPECT_EQ(page["source"], "ocr");
    for (const char* field : {"amount", "vendor", "expense_date", "currency"})
        EXPECT_EQ(page["fields"][field], picture["fields"][field]) << field << "\n" << page["text"];
    EXPECT_EQ(page["fields"]["amount"], 32.5) << page["text"];
}

TEST_F(ScannedPdfs, AJbig2PageIsRefusedByName) {
    test::PdfImage jbig2{
        .bytes = std::string(64, '\x11'), .width = 560, .height = 760, .filter = "/JBIG2Decode", .bits = 1};
    EXPECT_EQ(err("scan_receipt", ordered_json{{"name", "office-scan.pdf"},
                                               {"data_base64", test::base64(test::make_pdf({.image = jbig2}))}}
                                      .dump()),
              "Cannot read the PDF office-scan.pdf: its page is a JBIG2 picture, which the scan cannot decode: save "
              "the page as a PNG or JPEG picture and scan that");
}

}  // namespace
