/*
 * Sets up Expat parsers that stop at a document type or entity declaration, and feeds them text in
 * pieces. The handlers record the first such declaration in the caller's XmlReading, so after a
 * failed parse the caller can tell a refusal from a syntax fault.
 */
#include "text/xml_parser.hpp"

#include <algorithm>

namespace expenses {

namespace {

XmlReading& reading_of(void* data) { return *static_cast<XmlReading*>(data); }

void declared(void* data, XmlDeclaration what) {
    auto& r = reading_of(data);
    if (!r.declared) r.declared = what;
    r.stop();
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    declared(data, XmlDeclaration::doctype);
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    declared(data, XmlDeclaration::entity);
}

}  // namespace

XmlParser refusing_xml_parser(XmlReading& reading, const XML_Char* encoding) {
    XmlParser parser(XML_ParserCreate(encoding));
    if (!parser) return parser;
    // `reading` must outlive the parser's use and stay where it is: the parser keeps its address,
    // and stop() needs this pointer before parsing begins.
    reading.parser = parser.get();
    XML_SetUserData(parser.get(), &reading);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    XML_SetEntityDeclHandler(parser.get(), on_entity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

XML_Status parse_all(XML_Parser parser, std::string_view text) {
    // XML_Parse takes an int length.
    constexpr std::size_t kChunk = std::size_t{1} << 24;
    // Runs at least once, so that empty text still reaches Expat as a final piece and fails for
    // having no element.
    do {
        const std::size_t n = std::min(text.size(), kChunk);
        const bool last = n == text.size();
        if (XML_Parse(parser, text.data(), static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return XML_STATUS_ERROR;
        text.remove_prefix(n);
    } while (!text.empty());
    return XML_STATUS_OK;
}

}  // namespace expenses
