/*
 * Builds a tree of elements from XML through Expat's callbacks, looks nodes up by path, and
 * decodes references in text that does not go through Expat. During a parse a stack of open
 * elements says where new children and text belong: the start handler pushes and the end handler
 * pops. A failed parse becomes one sentence, in which a refused declaration takes precedence over
 * the depth limit, and that over Expat's own fault.
 */
#include "text/xml_reader.hpp"

#include "text/utf8.hpp"
#include "text/xml_parser.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace expenses {

namespace {

std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct TreeReading : XmlReading {
    XmlNode root;
    std::vector<XmlNode*> open;                               // from the root to the innermost open element
    std::optional<std::pair<std::string, XML_Size>> refusal;  // a reason of our own, and its line
};

TreeReading& tree_of(void* data) { return static_cast<TreeReading&>(*static_cast<XmlReading*>(data)); }

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& r = tree_of(data);
    if (r.refusal) return;
    // 64 open elements are allowed; the start of a 65th inside them stops the parse.
    if (r.open.size() >= kMaxXmlDepth) {
        r.refusal.emplace("it nests more than 64 elements deep", XML_GetCurrentLineNumber(r.parser));
        return r.stop();
    }
    // Adding a child may move its closed siblings in memory, but `open` holds none of them, only
    // the ancestors, which are not in this vector. So the stored pointers stay good.
    XmlNode& node = r.open.empty() ? r.root : r.open.back()->children.emplace_back();
    node.name = std::string(local_name(name));
    node.line = XML_GetCurrentLineNumber(r.parser);
    for (const XML_Char** a = attributes; a && a[0] && a[1]; a += 2)
        node.attributes.emplace_back(std::string(local_name(a[0])), std::string(a[1]));
    r.open.push_back(&node);
}

void XMLCALL on_end(void* data, const XML_Char*) {
    auto& r = tree_of(data);
    if (r.open.empty()) return;
    // Trimmed only at the end tag because text can arrive in several pieces, and a space at the
    // edge of one may lie between two words. Text on both sides of a child is joined.
    r.open.back()->text = std::string(trim_white_space(r.open.back()->text));
    r.open.pop_back();
}

void XMLCALL on_chars(void* data, const XML_Char* s, int len) {
    auto& r = tree_of(data);
    if (!r.open.empty()) r.open.back()->text.append(s, static_cast<std::size_t>(len));
}

// Expat's fault in the program's words where it has them.
std::string reason_for(XML_Parser parser, const TreeReading& r, std::string_view text) {
    switch (const XML_Error code = XML_GetErrorCode(parser)) {
        case XML_ERROR_TAG_MISMATCH: {
            // Expat points at the closing tag: its name is read from there.
            const auto at = static_cast<std::size_t>(std::max<XML_Index>(XML_GetCurrentByteIndex(parser), 0));
            // The index counts across all pieces given to Expat, so it can be used on the whole
            // `text`; it is held between 0 and the size because substr throws past the end.
            std::string_view tag = text.substr(std::min(at, text.size()));
            tag = tag.substr(tag.starts_with("</") ? 2 : 0);
            tag = tag.substr(0, tag.find_first_of(" \t\r\n>"));
            return "</" + std::string(tag) + "> closes <" + r.open.back()->name + ">";
        }
        case XML_ERROR_NO_ELEMENTS:
            // Expat reports the same error for a file with no element and for one that ends with
            // elements open; the stack tells them apart.
            return r.open.empty() ? "it has no element" : "<" + r.open.back()->name + "> is not closed";
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return "text follows the root element";
        case XML_ERROR_UNDEFINED_ENTITY: return "an entity is not known";
        case XML_ERROR_UNCLOSED_TOKEN:
        case XML_ERROR_UNCLOSED_CDATA_SECTION: return "a tag is not closed";
        default: return XML_ErrorString(code);
    }
}

}  // namespace

const XmlNode* XmlNode::child(std::string_view wanted) const {
    for (const auto& c : children) {
        if (c.name == wanted) return &c;
    }
    return nullptr;
}

// Takes the first matching child at each level and does not go back: if the first A has no B,
// "A/B" is not found even when a second A has one. An empty path gives the node itself.
const XmlNode* XmlNode::find(std::string_view path) const {
    const XmlNode* node = this;
    while (node && !path.empty()) {
        const auto slash = path.find('/');
        node = node->child(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return node;
}

std::string_view XmlNode::attribute(std::string_view wanted) const {
    for (const auto& [key, value] : attributes) {
        if (key == wanted) return value;
    }
    return {};
}

std::string_view XmlNode::text_at(std::string_view path) const {
    const XmlNode* node = find(path);
    return node ? std::string_view(node->text) : std::string_view();
}

std::expected<std::string, std::string> decode_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        const auto semi = text.find(';', i);
        if (semi == std::string_view::npos || semi - i > 12)
            return std::unexpected(std::string("an entity is not known"));
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        static constexpr std::pair<std::string_view, char> kPredefined[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        const auto known = std::find_if(std::begin(kPredefined), std::end(kPredefined),
                                        [&](const auto& p) { return p.first == name; });
        if (known != std::end(kPredefined)) {
            out.push_back(known->second);
        } else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // from_chars stops at the first character that is not a digit, so without the end
            // pointer test 12a would pass as 12. The range tests are needed because append_utf8
            // leaves such values out without reporting it.
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || cp == 0 ||
                cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return std::unexpected(std::string("an entity is not known"));
            append_utf8(out, cp);
        } else {
            return std::unexpected(std::string("an entity is not known"));
        }
        // Goes on after the semicolon, so decoded text is not decoded again: &amp;lt; gives &lt;.
        i = semi + 1;
    }
    return out;
}

std::expected<XmlNode, std::string> read_xml(std::string_view text) {
    TreeReading r;
    const XmlParser parser = refusing_xml_parser(r, "UTF-8");
    if (!parser) throw std::bad_alloc();
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_chars);
    if (parse_all(parser.get(), text) == XML_STATUS_OK) return std::move(r.root);
    // Tested before Expat's error, which for a stopped parse would only say that it was aborted.
    if (r.declared) return std::unexpected(std::string(kXmlDeclarations));
    const auto line = r.refusal ? r.refusal->second : XML_GetCurrentLineNumber(parser.get());
    const std::string reason = r.refusal ? r.refusal->first : reason_for(parser.get(), r, text);
    return std::unexpected("This is not a readable XML file: " + reason + " (line " + std::to_string(line) + ").");
}

}  // namespace expenses
