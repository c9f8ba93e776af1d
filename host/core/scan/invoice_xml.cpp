/*
 * Turns the XML of an e-invoice into ScanFields while Expat streams through it, with no document
 * tree built. read_invoice_xml hands one Reader to three callbacks: on_start pushes the element's
 * name on the path and picks the format from the root, on_chars gathers text, and on_end compares
 * the path with the places each format keeps its values and stores the text. Nothing is returned
 * until the whole input has been parsed, so values found before an error are dropped. The checks
 * after the parse run in a fixed order, declarations first and syntax errors last.
 */
#include "scan/invoice_xml.hpp"

#include "text/xml_parser.hpp"

#include <charconv>
#include <string>
#include <vector>

namespace expenses {

namespace {

// Deeper than any invoice nests; deeper input is refused rather than followed.
constexpr std::size_t kMaxDepth = 256;

// Decided once, by the root's name. While it is unknown, on_end stores nothing, though the rest is
// still parsed and must be well-formed.
enum class Kind { unknown, cii, ubl };

struct Reader : XmlReading {
    Kind kind = Kind::unknown;
    std::vector<std::string> path;  // local names from the root down
    // Text since the latest start or end tag; when a leaf ends, that is the leaf's own text.
    std::string chars;
    std::optional<std::string> refusal;
    ScanFields fields;
    std::optional<std::string> registration_name;  // UBL: the seller's legal name, when it has no trade name
    // True from the start to the end of one tax group of the whole invoice; `tax` collects that
    // group's values meanwhile.
    bool in_header_tax = false;
    TaxLine tax;
    bool root_seen = false;

    // Compares the whole path, so the same names deeper down or under another root do not match.
    bool at(std::initializer_list<std::string_view> names) const {
        if (names.size() != path.size()) return false;
        std::size_t i = 0;
        for (std::string_view n : names)
            if (path[i++] != n) return false;
        return true;
    }
    // Whether the path ends with `names` below `depth` levels of anything.
    bool ends(std::initializer_list<std::string_view> names) const {
        if (names.size() > path.size()) return false;
        // Lines the names up with the path's tail: two names against a path of four start at index
        // 2.
        std::size_t i = path.size() - names.size();
        for (std::string_view n : names)
            if (path[i++] != n) return false;
        return true;
    }

    // Only the first reason is kept; a later one does not replace it.
    void refuse(std::string why) {
        if (!refusal) refusal = std::move(why);
        stop();
    }
};

// Goes through XmlReading because the pointer arrives as that base; casting void* straight to
// Reader would skip any base offset.
Reader& reader_of(void* data) { return static_cast<Reader&>(*static_cast<XmlReading*>(data)); }

// "ram:Name" gives "Name", so any prefix an invoice chooses is accepted. The view points into
// Expat's buffer and must be copied to outlive the callback.
std::string_view local_name(const XML_Char* name) {
    std::string_view n(name);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The whole text must be one number with a point, whatever the locale: " 12.50 " gives 12.5, while
// "1,234.50" stops at the comma and gives nothing.
std::optional<double> decimal(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// CII's "102" form is YYYYMMDD; UBL writes YYYY-MM-DD.
std::optional<std::string> iso_date(const std::string& s) {
    const std::string t = trimmed(s);
    auto digits = [](std::string_view v) { return v.find_first_not_of("0123456789") == std::string_view::npos; };
    // "20240315" becomes "2024-03-15".
    if (t.size() == 8 && digits(t)) return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
    if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(t.substr(0, 4)) && digits(t.substr(5, 2)) &&
        digits(t.substr(8, 2)))
        return t;
    return std::nullopt;
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto& r = reader_of(data);
    // The refused element is not pushed, so the path never exceeds kMaxDepth names.
    if (r.path.size() >= kMaxDepth) return r.refuse("it nests deeper than any invoice");
    const std::string_view local = local_name(name);
    if (r.path.empty() && !r.root_seen) {
        r.root_seen = true;
        if (local == "CrossIndustryInvoice")
            r.kind = Kind::cii;
        else if (local == "Invoice" || local == "CreditNote")
            r.kind = Kind::ubl;
    }
    r.path.emplace_back(local);
    r.chars.clear();
    // The depth keeps out the tax of single lines: Invoice/TaxTotal/TaxSubtotal has three names,
    // but the same group inside an InvoiceLine has four. The name must already be on the path
    // here.
    const bool header_tax =
        (r.kind == Kind::cii && r.ends({"ApplicableHeaderTradeSettlement", "ApplicableTradeTax"}) &&
         r.path.size() == 4) ||
        (r.kind == Kind::ubl && r.path.size() == 3 && r.path[1] == "TaxTotal" && local == "TaxSubtotal");
    // Starts blank, so a group without a rate does not inherit the previous group's.
    if (header_tax) {
        r.in_header_tax = true;
        r.tax = {};
    }
}

// The closing element is still last on the path while its text is matched; it is popped at the
// end.
void XMLCALL on_end(void* data, const XML_Char*) {
    auto& r = reader_of(data);
    if (r.path.empty()) return;
    const std::string& c = r.chars;
    if (r.kind == Kind::cii) {
        if (r.at({"CrossIndustryInvoice", "ExchangedDocument", "IssueDateTime", "DateTimeString"}))
            r.fields.expense_date = iso_date(c);
        else if (r.at({"CrossIndustryInvoice", "SupplyChainTradeTransaction", "ApplicableHeaderTradeAgreement",
                       "SellerTradeParty", "Name"}))
            r.fields.vendor = trimmed(c);
        else if (r.ends({"ApplicableHeaderTradeSettlement", "InvoiceCurrencyCode"}) && r.path.size() == 4)
            r.fields.currency = trimmed(c);
        else if (r.ends({"ApplicableHeaderTradeSettlement", "SpecifiedTradeSettlementHeaderMonetarySummation",
                         "GrandTotalAmount"}) &&
                 !r.fields.amount)
            r.fields.amount = decimal(c);
        else if (r.in_header_tax && r.path.size() == 5) {
            // Direct children of the group only, which sits at depth four itself.
            const std::string& n = r.path.back();
            if (n == "CalculatedAmount")
                r.tax.tax = decimal(c);
            else if (n == "BasisAmount")
                r.tax.net = decimal(c);
            else if (n == "RateApplicablePercent")
                r.tax.rate = decimal(c);
        }
        if (r.in_header_tax && r.path.size() == 4) {
            r.fields.tax.push_back(r.tax);
            r.in_header_tax = false;
        }
    } else if (r.kind == Kind::ubl) {
        // A depth of two means a child of the root, so the IssueDate of a referenced document is
        // not taken.
        if (r.path.size() == 2 && r.path[1] == "IssueDate")
            r.fields.expense_date = iso_date(c);
        else if (r.path.size() == 2 && r.path[1] == "DocumentCurrencyCode")
            r.fields.currency = trimmed(c);
        else if (r.ends({"AccountingSupplierParty", "Party", "PartyName", "Name"}) && r.path.size() == 5)
            r.fields.vendor = trimmed(c);
        else if (r.ends({"AccountingSupplierParty", "Party", "PartyLegalEntity", "RegistrationName"}) &&
                 r.path.size() == 5)
            r.registration_name = trimmed(c);
        else if (r.path.size() == 3 && r.path[1] == "LegalMonetaryTotal" && r.path[2] == "TaxInclusiveAmount")
            r.fields.amount = decimal(c);
        else if (r.in_header_tax) {
            // The rate lies one level deeper than the amounts, in TaxCategory/Percent.
            const std::string& n = r.path.back();
            if (r.path.size() == 4 && n == "TaxableAmount")
                r.tax.net = decimal(c);
            else if (r.path.size() == 4 && n == "TaxAmount")
                r.tax.tax = decimal(c);
            else if (r.path.size() == 5 && r.path[3] == "TaxCategory" && n == "Percent")
                r.tax.rate = decimal(c);
        }
        // Separate from the chain above, whose last branch also takes the group's own end tag.
        if (r.in_header_tax && r.path.size() == 3) {
            r.fields.tax.push_back(r.tax);
            r.in_header_tax = false;
        }
    }
    r.path.pop_back();
    r.chars.clear();
}

// Expat may deliver one text in several pieces, without a terminating null, so they are appended
// by length.
void XMLCALL on_chars(void* data, const XML_Char* s, int len) {
    auto& r = reader_of(data);
    // Only leaves' texts are kept, and none is long.
    if (r.chars.size() < 4096) r.chars.append(s, static_cast<std::size_t>(len));
}

}  // namespace

std::expected<std::optional<ScanFields>, std::string> read_invoice_xml(std::string_view xml) {
    Reader r;
    const XmlParser parser = refusing_xml_parser(r, nullptr);
    if (!parser) return std::unexpected(std::string("there is not enough memory to read it"));
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_chars);
    const auto status = parse_all(parser.get(), xml);
    // A DOCTYPE is where entities are declared; an invoice never has one.
    if (r.declared == XmlDeclaration::doctype)
        return std::unexpected(std::string("it declares a document type (DOCTYPE), which an e-invoice never needs"));
    if (r.declared) return std::unexpected(std::string("it declares an entity, which an e-invoice never needs"));
    // Reported before the parse status, so the reason given by refuse wins over the parser's
    // message.
    if (r.refusal) return std::unexpected(*r.refusal);
    if (status != XML_STATUS_OK)
        return std::unexpected("it is not well-formed XML (line " +
                               std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                               XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
    // Well-formed XML with another root is a success without fields, not an error.
    if (r.kind == Kind::unknown) return std::optional<ScanFields>();
    // A blank trade name counts as missing. For CII there is no registration name, so the vendor
    // simply stays empty.
    if (!r.fields.vendor || r.fields.vendor->empty()) r.fields.vendor = r.registration_name;
    if (r.fields.vendor && r.fields.vendor->empty()) r.fields.vendor.reset();
    if (r.fields.currency && r.fields.currency->empty()) r.fields.currency.reset();
    return std::optional<ScanFields>(std::move(r.fields));
}

}  // namespace expenses
