/*
 * Turns XML text into a tree of nodes in one forward pass and looks elements up in that tree by
 * path. A stack of open elements says where the next child or piece of text belongs; text is
 * gathered raw up to the next '<' and decoded before it joins its element. Namespace prefixes are
 * dropped and attributes are passed over without being kept. The first error ends the reading, and
 * no partial tree is returned.
 */
#include "import/xml_reader.hpp"

#include "import/csv_values.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace expenses {

namespace {

std::size_t line_at(std::string_view text, std::size_t at, std::size_t& counted_to, std::size_t& line) {
    line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                                                text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    counted_to = at;
    return line;
}

// Expects a code point already checked to be at most 0x10FFFF and no surrogate. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Applied to opening and closing tags alike: "ns:Ntry" and "Ntry" are the same element here.
std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_name_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; }

}  // namespace

const XmlNode* XmlNode::child(std::string_view wanted) const {
    for (const auto& c : children) {
        if (c.name == wanted) return &c;
    }
    return nullptr;
}

// Follows the first child of each name and never backtracks: "a/b" is null when the first `a`
// lacks a `b`, even if a second `a` has one. An empty path answers the node itself.
const XmlNode* XmlNode::find(std::string_view path) const {
    const XmlNode* node = this;
    while (node && !path.empty()) {
        const auto slash = path.find('/');
        node = node->child(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return node;
}

// A missing element and an empty one both give "". The view points into the node, so it must not
// outlive the tree.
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
        // Bounds the distance to the ';', so a stray '&' does not take in text up to a far-off
        // one. The longest plain reference, "&#x10FFFF;", has a distance of 9.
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
            // All digits must be consumed, which refuses "&#12a;". Zero, surrogates and values
            // past 0x10FFFF are no characters XML allows.
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || cp == 0 ||
                cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return std::unexpected(std::string("an entity is not known"));
            append_utf8(out, cp);
        } else {
            return std::unexpected(std::string("an entity is not known"));
        }
        // Decoded output is not looked at again: "&amp;lt;" becomes "&lt;", not "<".
        i = semi + 1;
    }
    return out;
}

std::expected<XmlNode, std::string> read_xml(std::string_view text) {
    std::size_t counted_to = 0, line = 1;
    const auto fail = [&](std::string_view reason, std::size_t at) {
        return std::unexpected("This is not a readable XML file: " + std::string(reason) + " (line " +
                               std::to_string(line_at(text, at, counted_to, line)) + ").");
    };
    XmlNode root;
    bool have_root = false, root_closed = false;
    // These pointers survive growing `children` vectors because only the innermost open element
    // gains children: what a reallocation moves are its closed children, which are no longer on
    // this stack.
    std::vector<XmlNode*> open;
    std::string pending;  // text of the innermost open element
    std::size_t at = 0;
    // Must run before markup is handled, so that text joins the element it stood in. Outside the
    // root only white space passes.
    const auto flush_text = [&](std::size_t where) -> std::expected<void, std::string> {
        if (pending.empty()) return {};
        if (open.empty()) {
            if (!trim_white_space(pending).empty()) return fail("text follows the root element", where);
        } else {
            auto decoded = decode_xml_text(pending);
            if (!decoded) return fail(decoded.error(), where);
            open.back()->text.append(*decoded);
        }
        pending.clear();
        return {};
    };
    while (at < text.size()) {
        const auto lt = text.find('<', at);
        pending.append(text.substr(at, lt == std::string_view::npos ? std::string_view::npos : lt - at));
        if (lt == std::string_view::npos) break;
        // Tested before the general "<!" case, which would refuse it. The content skips entity
        // decoding, so "a&amp;b" stays as written; flushing first keeps it behind the text that
        // precedes it.
        if (text.compare(lt, 9, "<![CDATA[") == 0) {
            const auto end = text.find("]]>", lt + 9);
            if (end == std::string_view::npos) return fail("a tag is not closed", lt);
            if (auto f = flush_text(lt); !f) return std::unexpected(f.error());
            if (!open.empty()) open.back()->text.append(text.substr(lt + 9, end - lt - 9));
            at = end + 3;
            continue;
        }
        if (auto f = flush_text(lt); !f) return std::unexpected(f.error());
        // A comment splits text without separating it: "ab<!--x-->cd" reads as "abcd".
        if (text.compare(lt, 4, "<!--") == 0) {
            const auto end = text.find("-->", lt + 4);
            if (end == std::string_view::npos) return fail("a tag is not closed", lt);
            at = end + 3;
            continue;
        }
        // With declarations such as DOCTYPE refused, no file can define entities of its own, and
        // the five predefined names suffice for decoding.
        if (text.compare(lt, 2, "<!") == 0) return std::unexpected(std::string(kXmlDeclarations));
        if (text.compare(lt, 2, "<?") == 0) {
            const auto end = text.find("?>", lt + 2);
            if (end == std::string_view::npos) return fail("a tag is not closed", lt);
            at = end + 2;
            continue;
        }
        // A tag: its end is the first '>' outside quotes.
        std::size_t end = lt + 1;
        // Holds the quote character that is open, or 0. In <a b="x>y"> the first '>' is passed
        // over and the second ends the tag.
        char quote = 0;
        while (end < text.size() && (quote || text[end] != '>')) {
            if (quote && text[end] == quote) {
                quote = 0;
            } else if (!quote && (text[end] == '"' || text[end] == '\'')) {
                quote = text[end];
            } else if (!quote && text[end] == '<') {
                // A '<' here means the tag before it never ended; it is reported at that tag's
                // start.
                return fail("a tag is not closed", lt);
            }
            ++end;
        }
        if (end >= text.size()) return fail("a tag is not closed", lt);
        const std::string_view tag = text.substr(lt + 1, end - lt - 1);
        at = end + 1;
        if (tag.starts_with('/')) {
            std::string_view name = tag.substr(1);
            while (!name.empty() && is_name_end(name.back())) name.remove_suffix(1);
            if (open.empty()) return fail("</" + std::string(name) + "> closes nothing", lt);
            // Only the innermost element may close, so <a><b></a> fails with "</a> closes <b>".
            if (local_name(name) != open.back()->name)
                return fail("</" + std::string(local_name(name)) + "> closes <" + open.back()->name + ">", lt);
            XmlNode* closed = open.back();
            // Trimmed only now, since text may still arrive after each child; trimming piece by
            // piece would lose spaces inside it.
            closed->text = std::string(trim_white_space(closed->text));
            open.pop_back();
            if (open.empty()) root_closed = true;
            continue;
        }
        std::size_t name_end = 0;
        while (name_end < tag.size() && !is_name_end(tag[name_end])) ++name_end;
        const std::string_view name = local_name(tag.substr(0, name_end));
        if (name.empty()) return fail("a tag is not closed", lt);
        const bool empty = tag.ends_with('/');
        XmlNode* node = nullptr;
        if (open.empty()) {
            if (have_root) return fail("text follows the root element", lt);
            have_root = true;
            node = &root;
        } else {
            // The limit also bounds the recursion that destroying or copying nested nodes takes.
            if (open.size() >= kMaxXmlDepth) return fail("it nests more than 64 elements deep", lt);
            node = &open.back()->children.emplace_back();
        }
        node->name = std::string(name);
        node->line = line_at(text, lt, counted_to, line);
        // An element written as <a/> has no closing tag to pop it, so it never goes on the stack;
        // as the root it completes the document at once.
        if (!empty) {
            open.push_back(node);
        } else if (node == &root) {
            root_closed = true;
        }
    }
    // Text after the last tag is still pending here.
    if (auto f = flush_text(text.size()); !f) return std::unexpected(f.error());
    if (!open.empty()) return fail("<" + open.back()->name + "> is not closed", text.size());
    if (!have_root || !root_closed) return fail("it has no element", text.size());
    return root;
}

}  // namespace expenses
