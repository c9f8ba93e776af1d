#pragma once

// XML read as a tree, for bank statements (CAMT.053): elements, their text and the line each
// starts on. Attributes are skipped. Expat reads it as text/xml_parser.hpp sets it up: a document
// type or an entity declaration is refused, so nothing from outside the file is ever read and no
// entity can grow; only the five predefined entities and character references are decoded.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace expenses {

struct XmlNode {
    std::string name;  // the local name: a namespace prefix is dropped
    std::string text;  // the text directly inside, trimmed
    std::size_t line = 0;
    std::vector<XmlNode> children;
    std::vector<std::pair<std::string, std::string>> attributes;  // local names, in document order

    // The first child named `name`, or nothing.
    const XmlNode* child(std::string_view name) const;
    // The first node down the path of names ("BookgDt/Dt"), or nothing.
    const XmlNode* find(std::string_view path) const;
    // The value of the attribute of that local name ("Ccy"), or "".
    std::string_view attribute(std::string_view name) const;
    // The text of find(path), or "".
    std::string_view text_at(std::string_view path) const;
};

inline constexpr std::string_view kXmlDeclarations =
    "The file declares a document type or entities, which are not read.";

// Elements nested deeper than this refuse the file.
inline constexpr std::size_t kMaxXmlDepth = 64;

// The root element of `text`, which is UTF-8 whatever it declares. Errors: "The file declares a
// document type or entities, which are not read.", "This is not a readable XML file: REASON (line
// N)." with REASON one of "a tag is not closed", "</B> closes <A>", "<A> is not closed", "an entity
// is not known", "it has no element", "it nests more than 64 elements deep", "text follows the root
// element", or Expat's own words for any other fault ("not well-formed (invalid token)").
std::expected<XmlNode, std::string> read_xml(std::string_view text);

// `text` with &amp; &lt; &gt; &quot; &apos; and &#N; &#xN; decoded; nothing when another entity
// or a bad reference is met. For OFX, read as a stream of SGML tags (1.x leaves are not closed),
// which is not Expat's to read.
std::expected<std::string, std::string> decode_xml_text(std::string_view text);

}  // namespace expenses
