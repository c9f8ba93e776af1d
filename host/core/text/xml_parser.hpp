#pragma once

// The one way an Expat parser is made here: no document type is read. A DOCTYPE (where every
// entity, internal or external, is declared) or an entity declaration stops the parse before
// anything in it is used; parameter entities are never parsed and no external entity is loaded,
// so only the predefined entities and character references are decoded.

#include <expat.h>

#include <memory>
#include <optional>
#include <string_view>

namespace expenses {

enum class XmlDeclaration { doctype, entity };

// What a reader's state derives from: Expat hands it to the reader's handlers as their data.
struct XmlReading {
    XML_Parser parser = nullptr;
    std::optional<XmlDeclaration> declared;  // the declaration that stopped the parse

    void stop() const { XML_StopParser(parser, XML_FALSE); }
};

struct XmlParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using XmlParser = std::unique_ptr<XML_ParserStruct, XmlParserFree>;

// A parser whose handlers get `reading` as their data; `encoding` overrides the document's own
// ("UTF-8" for text already converted), nullptr keeps it. Nothing when there is no memory.
XmlParser refusing_xml_parser(XmlReading& reading, const XML_Char* encoding);

// Parses all of `text` as the whole document.
XML_Status parse_all(XML_Parser parser, std::string_view text);

}  // namespace expenses
