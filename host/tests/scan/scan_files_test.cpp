// Scanning each kind of receipt file through the command: e-invoices read exactly (CII, UBL, a
// Factur-X PDF), hostile XML refused, a PDF's text, a scanned PDF and a picture through OCR (any
// way round; a phone's HEIC photo as its PNG, turned by its own transform once), the answer's exact
// shape, every bad input refused by its text with nothing stored, and the scan as a slow call: begun
// where the calls are taken, read later, stopped by cancel_scan or a close.

#include "fixture.hpp"
#include "pdf_maker.hpp"
#include "scan/heif_picture.hpp"

#include <cstdlib>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace {

using test::ordered_json;

constexpr const char* kCii = R"(<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"
    xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"
    xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">
  <rsm:ExchangedDocument><ram:ID>RE-2024-117</ram:ID><ram:TypeCode>380</ram:TypeCode>
    <ram:IssueDateTime><udt:DateTimeString format="102">20240305</udt:DateTimeString></ram:IssueDateTime>
  </rsm:ExchangedDocument>
  <rsm:SupplyChainTradeTransaction>
    <ram:IncludedSupplyChainTradeLineItem>
      <ram:SpecifiedLineTradeSettlement>
        <ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>
      </ram:SpecifiedLineTradeSettlement>
    </ram:IncludedSupplyChainTradeLineItem>
    <ram:ApplicableHeaderTradeAgreement>
      <ram:SellerTradeParty><ram:Name>Müller Bürobedarf GmbH</ram:Name></ram:SellerTradeParty>
      <ram:BuyerTradeParty><ram:Name>Parvella Kunde</ram:Name></ram:BuyerTradeParty>
    </ram:ApplicableHeaderTradeAgreement>
    <ram:ApplicableHeaderTradeSettlement>
      <ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>
      <ram:ApplicableTradeTax><ram:CalculatedAmount>19.00</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode>
        <ram:BasisAmount>100.00</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode>
        <ram:RateApplicablePercent>19.00</ram:RateApplicablePercent></ram:ApplicableTradeTax>
      <ram:ApplicableTradeTax><ram:CalculatedAmount>3.50</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode>
        <ram:BasisAmount>50.00</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode>
        <ram:RateApplicablePercent>7</ram:RateApplicablePercent></ram:ApplicableTradeTax>
      <ram:SpecifiedTradeSettlementHeaderMonetarySummation>
        <ram:LineTotalAmount>150.00</ram:LineTotalAmount><ram:TaxBasisTotalAmount>150.00</ram:TaxBasisTotalAmount>
        <ram:TaxTotalAmount currencyID="EUR">22.50</ram:TaxTotalAmount>
        <ram:GrandTotalAmount>172.50</ram:GrandTotalAmount><ram:TotalPrepaidAmount>50.00</ram:TotalPrepaidAmount>
        <ram:DuePayableAmount>122.50</ram:DuePayableAmount>
      </ram:SpecifiedTradeSettlementHeaderMonetarySummation>
    </ram:ApplicableHeaderTradeSettlement>
  </rsm:SupplyChainTradeTransaction>
</rsm:CrossIndustryInvoice>
)";

constexpr const char* kUbl = R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice>
  <cbc:ID>INV-88</cbc:ID><cbc:IssueDate>2024-02-29</cbc:IssueDate><cbc:DueDate>2024-03-30</cbc:DueDate>
  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
  <cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>INV-80</cbc:ID><cbc:IssueDate>2024-01-02</cbc:IssueDate></cac:InvoiceDocumentReference></cac:BillingReference>
  <cac:AccountingSupplierParty><cac:Party>
    <cac:PartyName><cbc:Name>De Vries Consultancy</cbc:Name></cac:PartyName>
    <cac:PartyLegalEntity><cbc:RegistrationName>De Vries Consultancy B.V.</cbc:RegistrationName></cac:PartyLegalEntity>
  </cac:Party></cac:AccountingSupplierParty>
  <cac:AccountingCustomerParty><cac:Party><cac:PartyName><cbc:Name>Buyer</cbc:Name></cac:PartyName></cac:Party></cac:AccountingCustomerParty>
  <cac:TaxTotal><cbc:TaxAmount currencyID="EUR">21.00</cbc:TaxAmount>
    <cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">100.00</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">21.00</cbc:TaxAmount>
      <cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>21</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal>
  </cac:TaxTotal>
  <cac:TaxTotal><cbc:TaxAmount currencyID="USD">22.80</cbc:TaxAmount></cac:TaxTotal>
  <cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount>
    <cbc:TaxExclusiveAmount currencyID="EUR">100.00</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount currencyID="EUR">121.00</cbc:TaxInclusiveAmount>
    <cbc:PrepaidAmount currencyID="EUR">21.00</cbc:PrepaidAmount><cbc:PayableAmount currencyID="EUR">100.00</cbc:PayableAmount></cac:LegalMonetaryTotal>
</Invoice>
)";

std::string b64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

// A receipt drawn by draw_receipts.sh when the tests were built.
std::string picture(const std::string& name) {
    const auto bytes = test::read_file(std::string(EXPENSES_SCAN_PICTURES) + "/" + name);
    EXPECT_TRUE(bytes) << name;
    return bytes.value_or("");
}

// The languages the OCR reads with, for one test: EXPENSES_OCR_LANGUAGES set, then as it was.
class OcrLanguages {
public:
    explicit OcrLanguages(const char* languages) { set(languages); }
    ~OcrLanguages() { set(""); }
    OcrLanguages(const OcrLanguages&) = delete;
    OcrLanguages& operator=(const OcrLanguages&) = delete;

private:
    static void set(const char* languages) {
#ifdef _WIN32
        ::_putenv_s("EXPENSES_OCR_LANGUAGES", languages);
#else
        if (*languages)
            ::setenv("EXPENSES_OCR_LANGUAGES", languages, 1);
        else
            ::unsetenv("EXPENSES_OCR_LANGUAGES");
#endif
    }
};

class ScanFiles : public test::CoreTest {
protected:
    ordered_json scan(const std::string& name, const std::string& bytes) {
        const std::string args = ordered_json{{"name", name}, {"data_base64", b64(bytes)}}.dump();
        const auto r = call("scan_receipt", args);
        EXPECT_TRUE(r) << r.error();
        return r ? ordered_json::parse(*r) : ordered_json();
    }
    std::string refusal(const std::string& name, const std::string& bytes) {
        return err("scan_receipt", ordered_json{{"name", name}, {"data_base64", b64(bytes)}}.dump());
    }
};

TEST_F(ScanFiles, CiiInvoiceIsReadExactly) {
    const auto r = scan("factur-x.xml", kCii);
    EXPECT_EQ(r["source"], "e-invoice");
    EXPECT_EQ(r["fields"], ordered_json::parse(R"({"expense_date":"2024-03-05","amount":172.5,
        "vendor":"Müller Bürobedarf GmbH","currency":"EUR",
        "tax":[{"rate":19,"net":100,"tax":19},{"rate":7,"net":50,"tax":3.5}]})"));
    EXPECT_EQ(r["confidence"], ordered_json::parse(R"({"expense_date":1,"amount":1,"vendor":1,"currency":1,"tax":1})"));
}

TEST_F(ScanFiles, UblInvoiceIsReadExactly) {
    const auto r = scan("invoice.xml", kUbl);
    EXPECT_EQ(r["source"], "e-invoice");
    EXPECT_EQ(r["fields"], ordered_json::parse(R"({"expense_date":"2024-02-29","amount":121,
        "vendor":"De Vries Consultancy","currency":"EUR","tax":[{"rate":21,"net":100,"tax":21}]})"));
}

// Entities are never expanded and nothing outside the file is read: a DOCTYPE is refused outright.
TEST_F(ScanFiles, HostileXmlIsRefused) {
    const std::string doctype =
        "Cannot read the e-invoice x.xml: it declares a document type (DOCTYPE), which an "
        "e-invoice never needs";
    const struct {
        const char* xml;
        std::string error;
    } cases[] = {
        {R"(<?xml version="1.0"?><!DOCTYPE Invoice [<!ENTITY seller "Evil">]><Invoice><cbc:IssueDate>&seller;</cbc:IssueDate></Invoice>)",
         doctype},
        {R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;"><!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]><Invoice>&lol3;</Invoice>)",
         doctype},
        {R"(<?xml version="1.0"?><!DOCTYPE Invoice [<!ENTITY xxe SYSTEM "file:///etc/passwd">]><Invoice>&xxe;</Invoice>)",
         doctype},
        {R"(<?xml version="1.0"?><!DOCTYPE Invoice SYSTEM "http://example.com/invoice.dtd"><Invoice/>)", doctype},
        {"<Invoice><cbc:IssueDate>2024-01-01</cbc:IssueDate>&undeclared;</Invoice>",
         "Cannot read the e-invoice x.xml: it is not well-formed XML (line 1: undefined entity)"},
        {"<?xml version=\"1.0\"?>\n<Invoice>\n<a></b></Invoice>",
         "Cannot read the e-invoice x.xml: it is not well-formed XML (line 3: mismatched tag)"},
        {"<Invoice><cbc:ID>1</cbc:ID>",
         "Cannot read the e-invoice x.xml: it is not well-formed XML (line 1: no "
         "element found)"},
        {"<html><body>not an invoice</body></html>", "x.xml is not a receipt image, PDF or e-invoice"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal("x.xml", c.xml), c.error) << c.xml;
}

TEST_F(ScanFiles, FacturXPdfIsReadFromItsAttachedInvoice) {
    const std::string pdf = test::make_pdf(
        {.lines = {"Something else entirely", "Total  999.99"}, .attachment = std::pair{"factur-x.xml", kCii}});
    const auto r = scan("rechnung.pdf", pdf);
    EXPECT_EQ(r["source"], "e-invoice");
    EXPECT_EQ(r["fields"]["amount"], 172.5);
    EXPECT_EQ(r["fields"]["vendor"], "Müller Bürobedarf GmbH");
    EXPECT_NE(r["text"].get<std::string>().find("Total 999.99"), std::string::npos);
}

// The text layer in a simple font and in a composite one with a ToUnicode map: no OCR.
TEST_F(ScanFiles, DigitalPdfIsReadFromItsText) {
    const std::vector<std::string> lines = {
        "Café Zeitgeist",  "Schönhauser Allee 5, 10435 Berlin", "Datum: 21.03.2024", "Flat White  3,80", "Kuchen  4,20",
        "SUMME EUR  8,00", "MwSt 7% Netto 7,48  0,52"};
    for (const bool composite : {false, true}) {
        const auto r = scan("beleg.pdf", test::make_pdf({.lines = lines, .composite_font = composite}));
        EXPECT_EQ(r["source"], "pdf-text");
        EXPECT_EQ(r["fields"], ordered_json::parse(R"({"expense_date":"2024-03-21","amount":8,
            "vendor":"Café Zeitgeist","currency":"EUR","tax":[{"rate":7,"net":7.48,"tax":0.52}]})"))
            << r["text"];
        EXPECT_NE(r["text"].get<std::string>().find("Flat White 3,80\n"), std::string::npos) << r["text"];
    }
}

// Only the first pages are read, so a long document answers as quickly as a short one.
TEST_F(ScanFiles, LongPdfReadsItsFirstPagesOnly) {
    const auto r = scan("long.pdf", test::make_pdf({.lines = {"Acme Print Shop", "Total  12.00 USD"}, .pages = 500}));
    EXPECT_EQ(r["fields"]["amount"], 12);
    std::string text = r["text"];
    std::size_t pages = 0;
    for (auto at = text.find("Acme"); at != std::string::npos; at = text.find("Acme", at + 1)) ++pages;
    EXPECT_EQ(pages, 3u);
}

TEST_F(ScanFiles, PictureAndScannedPdfAreRead) {
    auto r = scan("IMG_0001.PNG", picture("corner-deli.png"));
    EXPECT_EQ(r["source"], "ocr");
    EXPECT_EQ(r["fields"]["amount"], 9) << r["text"];
    EXPECT_EQ(r["fields"]["vendor"], "CORNER DELI") << r["text"];
    EXPECT_EQ(r["fields"]["expense_date"], "2024-04-02") << r["text"];

    r = scan(
        "scan.pdf",
        test::make_pdf({.image = test::PdfImage{.bytes = picture("corner-deli.jpg"), .width = 900, .height = 700}}));
    EXPECT_EQ(r["source"], "ocr");
    EXPECT_EQ(r["fields"]["amount"], 9) << r["text"];
}

// An iPhone's photo (HEIC) of a receipt reads as the same receipt saved as a PNG: in colour at 8
// bits, and at 10 (which comes decoded as red, green and blue).
TEST_F(ScanFiles, AHeicPhotoReadsAsThePngOfTheSameReceipt) {
    const auto png = scan("IMG_0001.PNG", picture("corner-deli.png"));
    for (const char* name : {"corner-deli.heic", "corner-deli-10bit.heic"}) {
        const auto heic = scan("IMG_0001.HEIC", picture(name));
        EXPECT_EQ(heic["source"], "ocr") << name;
        EXPECT_EQ(heic["fields"], png["fields"]) << name << "\n" << heic["text"];
        EXPECT_EQ(heic["fields"]["amount"], 9) << name << "\n" << heic["text"];
    }
}

// The average difference (0..255) of two grey pictures of one size.
double mean_difference(PIX* a, PIX* b) {
    const int w = pixGetWidth(a), h = pixGetHeight(a);
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const l_uint32* ra = pixGetData(a) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(a);
        const l_uint32* rb = pixGetData(b) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(b);
        for (int x = 0; x < w; ++x) sum += std::abs(static_cast<int>(GET_DATA_BYTE(ra, x)) - GET_DATA_BYTE(rb, x));
    }
    return sum / (static_cast<double>(w) * h);
}

// A photo whose pixels lie on their side, with the HEIC's turn and the EXIF orientation that says
// the same (as a phone writes both), comes out upright: turned once, not twice (which would leave
// it upside down, of the same size). The OCR would set either right again, so the pixels are compared.
TEST_F(ScanFiles, AHeicPhotoIsTurnedByItsOwnTransformOnce) {
    const std::string heic = picture("books-turned.heic"), png = picture("books-upright.png");
    const auto decoded = expenses::HeifPicture::open(heic);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 560);
    EXPECT_EQ(decoded->height(), 760);
    const expenses::PixPtr grey = decoded->grey();
    ASSERT_TRUE(grey);
    ASSERT_EQ(pixGetDepth(grey.get()), 8);
    const expenses::PixPtr read(pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size()));
    ASSERT_TRUE(read);
    const expenses::PixPtr upright(pixConvertTo8(read.get(), 0));
    const expenses::PixPtr upside_down(pixRotate180(nullptr, upright.get()));
    ASSERT_EQ(pixGetWidth(grey.get()), pixGetWidth(upright.get()));
    ASSERT_EQ(pixGetHeight(grey.get()), pixGetHeight(upright.get()));
    const double against_upright = mean_difference(grey.get(), upright.get());
    EXPECT_LT(against_upright, 3.0);
    EXPECT_GT(mean_difference(grey.get(), upside_down.get()), 4 * against_upright + 10);

    const auto r = scan("IMG_0002.HEIC", heic);
    EXPECT_EQ(r["fields"]["amount"], 32.5) << r["text"];
    EXPECT_EQ(r["fields"]["vendor"], "HARBOUR BOOKS") << r["text"];
}

// A receipt photographed or scanned any way round, or printed faded on speckled thermal paper, is
// turned upright and read: on its side either way (wider than tall), upside down (read doubtfully
// first), and faded on its side.
TEST_F(ScanFiles, PicturesAreReadTheRightWayUp) {
    const struct {
        const char* name;
        const char* picture;  // drawn by draw_receipts.sh
    } cases[] = {
        {"upright", "books-upright.png"},
        {"turned right", "books-right.png"},
        {"turned left", "books-left.png"},
        {"upside down", "books-upside-down.png"},
        {"faded thermal on its side", "books-faded-thermal.png"},
    };
    for (const auto& c : cases) {
        const auto r = scan("turned.png", picture(c.picture));
        EXPECT_EQ(r["fields"]["amount"], 32.5) << c.name << "\n" << r["text"];
        EXPECT_EQ(r["fields"]["vendor"], "HARBOUR BOOKS") << c.name << "\n" << r["text"];
        EXPECT_EQ(r["fields"]["expense_date"], "2024-03-12") << c.name << "\n" << r["text"];
    }
}

// Read in English first, a German receipt's first lines are read again in German: the business
// keeps its umlauts. On its side, German's engine loads while the receipt is read, the strip read
// to turn it having named the language.
TEST_F(ScanFiles, TheTopLinesAreReadInTheReceiptsLanguage) {
    const OcrLanguages english("eng");
    for (const char* name : {"baeckerei.png", "baeckerei-left.png"}) {
        const auto r = scan("beleg.png", picture(name));
        EXPECT_EQ(r["fields"]["vendor"], "Bäckerei Müller") << name << "\n" << r["text"];
        EXPECT_EQ(r["fields"]["amount"], 2.4) << name << "\n" << r["text"];
    }
}

TEST_F(ScanFiles, BadInputsAreRefusedByName) {
    EXPECT_EQ(refusal("notes.txt", "just some words"), "notes.txt is not a receipt image, PDF or e-invoice");
    EXPECT_EQ(refusal("empty.jpg", ""), "Receipt is empty: empty.jpg");
    EXPECT_EQ(refusal("secret.pdf", test::make_pdf({.lines = {"Total  1.00"}, .user_password = "pw"})),
              "The PDF secret.pdf is protected by a password: save a copy without the password and scan that");
    EXPECT_EQ(refusal("broken.jpg", "\xFF\xD8\xFF\xE0 not really a JPEG"),
              "Cannot read the picture broken.jpg: it cannot be read as a picture");
    // A HEIC cut short: in its pictures' data, in its description of them, or with only the box that
    // names its kind.
    const std::string heic = picture("corner-deli.heic");
    for (const std::size_t kept : {heic.size() / 2, std::size_t{300}, std::size_t{40}})
        EXPECT_EQ(refusal("IMG_0003.HEIC", heic.substr(0, kept)),
                  "Cannot read the picture IMG_0003.HEIC: it cannot be read as a picture")
            << kept;
    // One whose image says it is 20000 × 8000 (its "ispe" box: version and flags, then the width and
    // height, big-endian) is refused before it is decoded, as a JPEG that large is.
    std::string huge = heic;
    const std::size_t ispe = huge.find("ispe");
    ASSERT_NE(ispe, std::string::npos);
    huge.replace(ispe + 8, 8, std::string("\0\0\x4E\x20\0\0\x1F\x40", 8));
    EXPECT_EQ(refusal("IMG_0004.HEIC", huge),
              "Cannot read the picture IMG_0004.HEIC: it has more than 120 megapixels (20000 × 8000)");
    const std::string damaged = refusal("damaged.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog >> garbage");
    EXPECT_TRUE(damaged.starts_with("Cannot read the PDF damaged.pdf: ")) << damaged;
    EXPECT_EQ(refusal("huge.png", "\x89PNG\r\n\x1A\n" + std::string(25 * 1024 * 1024, 'x')),
              "Receipt is larger than 25 MB: huge.png");
    EXPECT_EQ(err("scan_receipt", R"({"name":"", "data_base64":""})"), "A receipt needs a file name");
    EXPECT_EQ(err("scan_receipt", R"({"name":"a.jpg", "data_base64":"%%"})"),
              "Receipt data is not valid base64: a.jpg");
}

// The open dialog asks for the scan's kinds of file; cancelled, the answer is null. Nothing is stored.
TEST_F(ScanFiles, TheOpenDialogChoosesTheFile) {
    EXPECT_EQ(ok("scan_receipt", "{}"), "null");
    const std::string path = dir_.file("invoice.xml");
    test::write_file(path, kUbl);
    open_dialog_.answer = path;
    const auto r = ordered_json::parse(ok("scan_receipt", "{}"));
    EXPECT_EQ(r["fields"]["amount"], 121);
    EXPECT_EQ(open_dialog_.asked, (std::vector{expenses::OpenKind::scan, expenses::OpenKind::scan}));
    EXPECT_EQ(ordered_json::parse(ok("list_expenses")), ordered_json::array());
    EXPECT_EQ(ok("receipt_marks"), "[]");
}

// The file is taken when the call begins (its dialog, its arguments); the reading is the slow part,
// which a cancel_scan after the begin stops, whether it runs already or still waits, as does the
// window closing. A cancel stops only what was begun before it.
TEST_F(ScanFiles, ACancelStopsTheScansBegunBeforeItAndNoLaterOne) {
    const std::string args = ordered_json{{"name", "invoice.xml"}, {"data_base64", b64(kUbl)}}.dump();
    auto begin = [&] {
        auto begun = expenses::begin_call(services_, "scan_receipt", args);
        EXPECT_TRUE(std::holds_alternative<expenses::SlowPart>(begun)) << "scan_receipt answered at once";
        return begun;
    };
    auto finish = [](expenses::BegunCall& begun, std::stop_token closing = {}) -> expenses::CommandResult {
        auto* slow = std::get_if<expenses::SlowPart>(&begun);
        if (!slow) return std::unexpected(std::string("not slow"));
        return (*slow)(closing);
    };
    const expenses::CommandResult cancelled = std::unexpected(std::string("The scan was cancelled"));

    EXPECT_EQ(ok("cancel_scan"), "null");  // with nothing to stop
    auto first = begin();
    auto second = begin();
    EXPECT_EQ(ok("cancel_scan"), "null");
    auto after = begin();
    EXPECT_EQ(finish(first), cancelled);
    EXPECT_EQ(finish(second), cancelled);
    const auto read = finish(after);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(ordered_json::parse(*read)["fields"]["amount"], 121);

    std::stop_source closing;
    closing.request_stop();
    auto closed = begin();
    EXPECT_EQ(finish(closed, closing.get_token()), cancelled);

    // What the begin refuses never becomes a slow part.
    for (const char* refused : {R"({"name":"", "data_base64":""})", "{}"}) {
        auto begun = expenses::begin_call(services_, "scan_receipt", refused);
        EXPECT_TRUE(std::holds_alternative<expenses::CommandResult>(begun)) << refused;
    }
}

// A picture stopped before its OCR is done answers the cancel, not the reading's own error.
TEST_F(ScanFiles, AStoppedPictureScanAnswersTheCancel) {
    const std::string png = picture("corner-deli.png");
    const std::string args = ordered_json{{"name", "IMG_1.PNG"}, {"data_base64", b64(png)}}.dump();
    auto begun = expenses::begin_call(services_, "scan_receipt", args);
    auto* slow = std::get_if<expenses::SlowPart>(&begun);
    ASSERT_NE(slow, nullptr);
    std::stop_source closing;
    closing.request_stop();
    EXPECT_EQ((*slow)(closing.get_token()),
              expenses::CommandResult(std::unexpected(std::string("The scan was cancelled"))));
}

}  // namespace
