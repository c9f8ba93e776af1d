// Attaching a receipt keeps the text a scan reads without OCR, so the search finds it at once: a
// PDF's text layer and an e-invoice's XML; a picture or a PDF without text keeps none (OCR takes
// seconds, too long for an attach), and a file the scan cannot read is still attached.

#include "fixture.hpp"
#include "pdf_maker.hpp"

#include <cstdlib>
#include <string>

namespace {

using test::ordered_json;

constexpr const char* kInvoice = R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice>
  <cbc:ID>INV-7</cbc:ID><cbc:IssueDate>2024-05-06</cbc:IssueDate>
  <cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Zeeland Koffiebranderij</cbc:Name></cac:PartyName></cac:Party></cac:AccountingSupplierParty>
  <cac:LegalMonetaryTotal><cbc:TaxInclusiveAmount currencyID="EUR">24.20</cbc:TaxInclusiveAmount></cac:LegalMonetaryTotal>
</Invoice>
)";

class AttachText : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        expense_ = save({{"vendor", "Attached"}, {"amount", 5}});
    }
    // add_receipt through the open dialog, which picks a file of these bytes.
    void attach(const std::string& name, const std::string& bytes) {
        test::write_file(dir_.file(name), bytes);
        open_dialog_.answer = dir_.file(name);
        const ordered_json receipt = ok_json("add_receipt", ordered_json{{"expense_id", expense_}}.dump());
        EXPECT_EQ(receipt["file_name"], name);
    }
    std::string search(const std::string& query) {
        return ok("search_receipt_text", ordered_json{{"query", query}}.dump());
    }
    std::int64_t expense_ = 0;
};

}  // namespace

TEST_F(AttachText, APdfsTextLayerAndAnEInvoiceAreKept) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* query;
    };
    const Case cases[] = {
        {"beleg.pdf", test::make_pdf({.lines = {"Papeterie Lumiere", "Cahier A4  3.20", "Total  3.20 EUR"}}),
         "papeterie cahier"},
        {"cid.pdf", test::make_pdf({.lines = {"Druckerei Nord", "Summe  8.00"}, .composite_font = true}),
         "DRUCKEREI summe"},
        {"factur-x.pdf",
         test::make_pdf({.lines = {"Rechnung Wolf", "Gesamt 24.20"}, .attachment = {{"factur-x.xml", kInvoice}}}),
         "rechnung wolf"},
        {"invoice.xml", kInvoice, "koffiebranderij"},
    };
    for (const Case& c : cases) {
        raw().exec("DELETE FROM receipts; DELETE FROM receipt_texts");
        attach(c.name, c.bytes);
        EXPECT_EQ(search(c.query), "[1]") << c.name;
        EXPECT_EQ(raw().integer("SELECT count(*) FROM receipt_texts"), 1) << c.name;
    }
    // An e-invoice keeps its words, not its markup.
    EXPECT_EQ(search("koffiebranderij 24.20"), "[1]");
    EXPECT_EQ(search("cbc"), "[]");
    EXPECT_EQ(search("TaxInclusiveAmount"), "[]");
    // The same file again is the receipt already there, with its one text.
    attach("invoice.xml", kInvoice);
    EXPECT_EQ(raw().integer("SELECT count(*) FROM receipts"), 1);
    EXPECT_EQ(raw().integer("SELECT count(*) FROM receipt_texts"), 1);
}

TEST_F(AttachText, WhatOnlyOcrCouldReadOrNothingCanReadKeepsNoText) {
    // A picture with words on it: a scan would read them, an attach does not try.
    const std::string png_path = dir_.file("words.png");
    const std::string draw =
        "convert -size 600x200 xc:white -font DejaVu-Sans -pointsize 48 -fill black "
        "-annotate +30+120 'TAXI FARE' " +
        png_path;
    ASSERT_EQ(std::system(draw.c_str()), 0) << draw;
    const std::pair<const char*, std::string> cases[] = {
        {"words.png", test::read_file(png_path).value_or("")},
        {"blank.pdf", test::make_pdf({.lines = {}})},
        {"broken.pdf", "%PDF-1.4\nnot a PDF at all"},
        {"notes.txt", "TAXI FARE written down"},
        {"other.xml", "<?xml version=\"1.0\"?><order>TAXI FARE</order>"},
    };
    for (const auto& [name, bytes] : cases) attach(name, bytes);
    EXPECT_EQ(raw().integer("SELECT count(*) FROM receipts"), 5);
    EXPECT_EQ(raw().integer("SELECT count(*) FROM receipt_texts"), 0);
    EXPECT_EQ(search("taxi"), "[]");
}
