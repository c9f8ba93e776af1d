/*
 * Turns a page's content stream into plain text. page_text starts an Interpreter that follows the
 * text operators, keeps the matrices that say where the pen stands, and records each shown string
 * as a Run with its place on the page; lay_out then sorts the Runs into lines. Fonts are loaded on
 * first use and supply both the characters and the widths that move the pen. A form drawn by the
 * page gets an Interpreter of its own, which shares the Run list and the byte budget with its
 * caller. stream_bytes does the decoding under a size limit, here and for the PDF reader's
 * attachments and pictures.
 */
#include "scan/pdf_text.hpp"

#include "text/utf8.hpp"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace expenses {

namespace {

// Form XObjects may nest; a receipt's go one or two deep.
constexpr int kMaxFormDepth = 4;
// Output past this is not text a receipt has.
constexpr std::size_t kMaxRuns = 100000;
// Counted over all bfchar and bfrange sections of one CMap, so a short file cannot claim a huge
// range and fill the memory. It is as many entries as there are two-byte codes.
constexpr std::size_t kMaxMapEntries = 65536;

// The end of a QPDF pipeline: decoded bytes are collected in a string, and the decoding is broken
// off once they would pass the limit. A small compressed stream can unpack to a very large one, so
// the size has to be checked while it unpacks.
class LimitedSink final : public Pipeline {
public:
    LimitedSink(std::string& out, std::size_t limit) : Pipeline("limited sink", nullptr), out_(out), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        // Checked before the append, so the string never grows past the limit; exactly `limit`
        // bytes are still accepted.
        if (out_.size() + len > limit_) throw std::length_error("the stream is larger than it may be");
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    // Nothing is buffered and no pipeline follows, so there is nothing to flush.
    void finish() override {}

private:
    // A reference: the string has to outlive the sink.
    std::string& out_;
    std::size_t limit_;
};

// A PDF transformation for row vectors: x' = a*x + c*y + e and y' = b*x + d*y + f. The defaults
// are the identity.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This matrix, then `m`.
    Matrix then(const Matrix& m) const {
        // The order matters. Moving by (10, 0) and then applying {2, 0, 0, 2, 5, 5} gives e = 10*2
        // + 0*0 + 5 = 25 and f = 10*0 + 0*2 + 5 = 5; the other way round the move would not be
        // doubled.
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
};

// UTF-16BE bytes (a ToUnicode target) as UTF-8.
std::string utf16be_to_utf8(std::string_view s) {
    std::string out;
    // Takes two bytes at a time; an odd byte at the end is dropped.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        std::uint32_t u = (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
            const std::uint32_t lo = (static_cast<unsigned char>(s[i + 2]) << 8) | static_cast<unsigned char>(s[i + 3]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // A surrogate pair is one character beyond 0xFFFF: D83D DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600. The extra step of i then passes over the low half,
                // which would otherwise be read again as a unit of its own.
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        append_utf8(out, u);
    }
    return out;
}

// The code point of a glyph name in /Differences: the common Latin names and "uniXXXX".
std::uint32_t glyph_code_point(std::string_view name) {
    // Letters are their own glyph names; digits are not ("zero", "one"), so they come from the
    // table below.
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return static_cast<unsigned char>(name[0]);
    // Exactly four upper-case hex digits: "uni20AC" gives 0x20AC. A lower-case digit makes the
    // name unknown.
    if (name.size() == 7 && name.starts_with("uni")) {
        std::uint32_t v = 0;
        for (char c : name.substr(3)) {
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return 0;
        }
        return v;
    }
    static const std::map<std::string_view, std::uint32_t> kNames = {{"space", ' '},
                                                                     {"exclam", '!'},
                                                                     {"quotedbl", '"'},
                                                                     {"numbersign", '#'},
                                                                     {"dollar", '$'},
                                                                     {"percent", '%'},
                                                                     {"ampersand", '&'},
                                                                     {"quotesingle", '\''},
                                                                     {"quoteright", 0x2019},
                                                                     {"parenleft", '('},
                                                                     {"parenright", ')'},
                                                                     {"asterisk", '*'},
                                                                     {"plus", '+'},
                                                                     {"comma", ','},
                                                                     {"hyphen", '-'},
                                                                     {"minus", 0x2212},
                                                                     {"period", '.'},
                                                                     {"slash", '/'},
                                                                     {"zero", '0'},
                                                                     {"one", '1'},
                                                                     {"two", '2'},
                                                                     {"three", '3'},
                                                                     {"four", '4'},
                                                                     {"five", '5'},
                                                                     {"six", '6'},
                                                                     {"seven", '7'},
                                                                     {"eight", '8'},
                                                                     {"nine", '9'},
                                                                     {"colon", ':'},
                                                                     {"semicolon", ';'},
                                                                     {"less", '<'},
                                                                     {"equal", '='},
                                                                     {"greater", '>'},
                                                                     {"question", '?'},
                                                                     {"at", '@'},
                                                                     {"bracketleft", '['},
                                                                     {"backslash", '\\'},
                                                                     {"bracketright", ']'},
                                                                     {"underscore", '_'},
                                                                     {"Euro", 0x20AC},
                                                                     {"sterling", 0xA3},
                                                                     {"yen", 0xA5},
                                                                     {"section", 0xA7},
                                                                     {"degree", 0xB0},
                                                                     {"adieresis", 0xE4},
                                                                     {"odieresis", 0xF6},
                                                                     {"udieresis", 0xFC},
                                                                     {"Adieresis", 0xC4},
                                                                     {"Odieresis", 0xD6},
                                                                     {"Udieresis", 0xDC},
                                                                     {"germandbls", 0xDF},
                                                                     {"eacute", 0xE9},
                                                                     {"egrave", 0xE8},
                                                                     {"ecircumflex", 0xEA},
                                                                     {"agrave", 0xE0},
                                                                     {"acircumflex", 0xE2},
                                                                     {"ccedilla", 0xE7},
                                                                     {"ntilde", 0xF1},
                                                                     {"aacute", 0xE1},
                                                                     {"iacute", 0xED},
                                                                     {"oacute", 0xF3},
                                                                     {"uacute", 0xFA},
                                                                     {"igrave", 0xEC},
                                                                     {"ograve", 0xF2},
                                                                     {"ugrave", 0xF9},
                                                                     {"Eacute", 0xC9},
                                                                     {"endash", 0x2013},
                                                                     {"emdash", 0x2014},
                                                                     {"bullet", 0x2022},
                                                                     {"multiply", 0xD7},
                                                                     {"periodcentered", 0xB7}};
    const auto found = kNames.find(name);
    // 0 stands for a name that is not known.
    return found == kNames.end() ? 0 : found->second;
}

// What show() needs of a font: how many bytes make a code, the text of a code, and how far it
// moves the pen. `unicode` is asked first and `simple` after it. A default Font, as a missing font
// gets, has neither, so its strings move the pen but give no text.
struct Font {
    int code_bytes = 1;
    std::map<std::uint32_t, std::string> unicode;  // ToUnicode, when the font has it
    std::array<std::string, 256> simple;           // a simple font's codes
    bool simple_known = false;
    int first_char = 0;
    std::vector<double> widths;  // thousandths of the size, from FirstChar

    // The code's width as a fraction of the font size: with first_char 32 and widths[33] = 722,
    // code 65 gives 0.722. A code outside the list, or one with a width of zero, counts as half
    // the size, so the pen still moves and later gaps can be judged.
    double width_of(std::uint32_t code) const {
        // The first comparison has to come before the subtraction, which is unsigned and would
        // wrap for a code below first_char.
        if (code >= static_cast<std::uint32_t>(first_char) &&
            code - static_cast<std::uint32_t>(first_char) < widths.size() && widths[code - first_char] > 0)
            return widths[code - first_char] / 1000;
        return 0.5;
    }
};

// Reads at most eight digits, which is what 32 bits hold. A character that is not a hex digit
// counts as a 0 digit, and an empty string gives 0.
std::uint32_t hex_value(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s.substr(0, 8)) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return v;
}

std::string hex_bytes(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<char>(hex_value(s.substr(i, 2))));
    // A digit left over is the high half of its byte, as PDF has it for hex strings: "414" gives
    // 0x41 0x40.
    if (s.size() % 2) out.push_back(static_cast<char>(hex_value(s.substr(s.size() - 1)) << 4));
    return out;
}

// A ToUnicode CMap's bfchar and bfrange sections (and its code length from the codespace).
void read_cmap(std::string_view cmap, Font& font) {
    // The texts are views into the CMap, which has to stay alive while the tokens are used.
    struct Tok {
        enum { hex, array_open, array_close, word } kind;
        std::string_view text;
    };
    std::vector<Tok> toks;
    for (std::size_t i = 0; i < cmap.size();) {
        const char c = cmap[i];
        if (c == '<') {
            const auto end = cmap.find('>', i + 1);
            // A hex string without its end stops the splitting; the tokens found before it are
            // still used.
            if (end == std::string_view::npos) break;
            toks.push_back({Tok::hex, cmap.substr(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == '[' || c == ']') {
            toks.push_back({c == '[' ? Tok::array_open : Tok::array_close, {}});
            ++i;
        } else if (c == '%') {
            while (i < cmap.size() && cmap[i] != '\n' && cmap[i] != '\r') ++i;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
        } else {
            // The branches above took each of the characters that end a word, so a word is at
            // least one character long and i moves forward.
            std::size_t j = i;
            while (j < cmap.size() && cmap[j] != ' ' && cmap[j] != '\n' && cmap[j] != '\r' && cmap[j] != '<' &&
                   cmap[j] != '[' && cmap[j] != ']' && cmap[j] != '\t')
                ++j;
            toks.push_back({Tok::word, cmap.substr(i, j - i)});
            i = j;
        }
    }
    std::size_t entries = 0;
    // White space is allowed inside a hex string, so "<00 41>" has to read as 0041 before its
    // digits are counted or paired.
    auto strip = [](std::string_view h) {
        std::string out;
        for (char c : h)
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out.push_back(c);
        return out;
    };
    for (std::size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind != Tok::word) continue;
        if (toks[i].text == "begincodespacerange" && i + 1 < toks.size() && toks[i + 1].kind == Tok::hex) {
            // Two digits make a byte, so <0000> means codes of two bytes. The lower bound keeps
            // show() from stepping by zero bytes and never ending; the upper one keeps a code
            // within 32 bits. This replaces the two bytes load_font assumes for a composite font.
            font.code_bytes = std::clamp(static_cast<int>((strip(toks[i + 1].text).size() + 1) / 2), 1, 4);
        } else if (toks[i].text == "beginbfchar") {
            // Pairs of code and text. The word "endbfchar" is not a hex token, so it ends the
            // loop.
            for (++i; i + 1 < toks.size() && toks[i].kind == Tok::hex && entries < kMaxMapEntries; i += 2, ++entries)
                if (toks[i + 1].kind == Tok::hex)
                    font.unicode[hex_value(strip(toks[i].text))] = utf16be_to_utf8(hex_bytes(strip(toks[i + 1].text)));
        } else if (toks[i].text == "beginbfrange") {
            // Each range is a low code, a high code and either one text or an array of texts; the
            // branches below move i past the range they have read.
            for (++i; i + 2 < toks.size() && toks[i].kind == Tok::hex && toks[i + 1].kind == Tok::hex;) {
                const std::uint32_t lo = hex_value(strip(toks[i].text));
                const std::uint32_t hi = hex_value(strip(toks[i + 1].text));
                if (toks[i + 2].kind == Tok::hex) {
                    std::string dst = hex_bytes(strip(toks[i + 2].text));
                    // The entry count also ends this loop when hi is FFFFFFFF, because code <= hi
                    // then holds for each 32-bit value. An ordinary range such as <0041> <0043>
                    // <0061> maps 41, 42 and 43 to a, b and c.
                    for (std::uint32_t code = lo; code <= hi && entries < kMaxMapEntries; ++code, ++entries) {
                        font.unicode[code] = utf16be_to_utf8(dst);
                        if (!dst.empty()) {
                            // The last byte counts up with the code.
                            dst.back() = static_cast<char>(static_cast<unsigned char>(dst.back()) + 1);
                        }
                    }
                    i += 3;
                } else if (toks[i + 2].kind == Tok::array_open) {
                    // An array gives each code a text of its own, the first belonging to lo. Texts
                    // beyond hi are passed over without being stored, and the loop after this one
                    // looks for the closing bracket even when the entry limit or another token
                    // ended the reading early.
                    std::size_t k = i + 3;
                    for (std::uint32_t code = lo;
                         k < toks.size() && toks[k].kind == Tok::hex && entries < kMaxMapEntries;
                         ++code, ++k, ++entries)
                        if (code <= hi) font.unicode[code] = utf16be_to_utf8(hex_bytes(strip(toks[k].text)));
                    while (k < toks.size() && toks[k].kind != Tok::array_close) ++k;
                    i = k + 1;
                } else {
                    // Without leaving here, i would stay where it is and the loop would not end.
                    break;
                }
            }
            // The outer loop adds one again, so the token that ended this section is looked at
            // next and may itself begin a section.
            --i;
        }
    }
}

// Builds a Font from its dictionary. A composite font has its text from ToUnicode alone and keeps
// the half-size width for its codes; a simple font also gets a table of 256 texts and its /Widths.
Font load_font(QPDFObjectHandle dict) {
    Font font;
    // A name the resources do not have arrives here as an empty handle and gives the default Font.
    if (!dict.isDictionary()) return font;
    const bool composite = dict.getKey("/Subtype").isNameAndEquals("/Type0");
    if (composite) font.code_bytes = 2;
    QPDFObjectHandle to_unicode = dict.getKey("/ToUnicode");
    if (to_unicode.isStream()) {
        try {
            // Limited to 1 MiB of decoded CMap. The temporary string lives until the call returns,
            // which is as long as the tokens' views need it.
            read_cmap(stream_bytes(to_unicode, 1024 * 1024), font);
        } catch (const std::exception&) {
            // A map that fails is dropped whole: a simple font goes on with its code table, a
            // composite one gives no text. The rest of the page is still read.
            font.unicode.clear();
        }
    }
    if (composite) return font;
    // A simple font: WinAnsi (which Standard and most fonts without an encoding match for the
    // characters a receipt prints), changed by /Differences.
    for (int code = 32; code < 256; ++code)
        font.simple[code] = windows_1252_to_utf8(std::string(1, static_cast<char>(code)));
    font.simple_known = true;
    QPDFObjectHandle encoding = dict.getKey("/Encoding");
    if (encoding.isDictionary()) {
        QPDFObjectHandle diffs = encoding.getKey("/Differences");
        if (diffs.isArray()) {
            int code = 0;
            // A number sets the code and each name after it takes the next one: [39 /quotesingle
            // /a] sets 39 and 40. The range check keeps the writes inside the table.
            for (auto& item : diffs.getArrayAsVector()) {
                if (item.isInteger()) {
                    code = static_cast<int>(item.getIntValue());
                } else if (item.isName() && code >= 0 && code < 256) {
                    // QPDF's names keep their slash, the glyph names have none.
                    const std::string name = item.getName().substr(1);
                    std::string text;
                    append_utf8(text, glyph_code_point(name));
                    font.simple[code++] = text;
                }
            }
        }
    }
    QPDFObjectHandle first = dict.getKey("/FirstChar");
    QPDFObjectHandle widths = dict.getKey("/Widths");
    // A simple font has 256 codes, so a longer list is not used, nor is one without its first
    // code; the characters then count as half the size wide.
    if (first.isInteger() && widths.isArray() && widths.getArrayNItems() <= 256) {
        font.first_char = static_cast<int>(first.getIntValue());
        for (auto& w : widths.getArrayAsVector()) font.widths.push_back(w.isNumber() ? w.getNumericValue() : 0);
    }
    return font;
}

// A piece of shown text in page coordinates: the start and end of its baseline and its height
// after scaling. show() stores none with empty text, and lay_out relies on that when it looks at
// the first character.
struct Run {
    double x = 0, y = 0, end_x = 0, height = 0;
    std::string text;
};

// What q saves and Q brings back. The text and line matrices are not part of it in PDF and stay in
// the Interpreter. `scale` is a fraction, so 100 given to Tz is 1.
struct GraphicsState {
    Matrix ctm;
    // Points into the Interpreter's font map, whose entries do not move when others are added.
    const Font* font = nullptr;
    double size = 0, char_space = 0, word_space = 0, scale = 1, leading = 0, rise = 0;
};

// QPDF's parser hands over the content one object at a time: operands are gathered until an
// operator comes, which uses them. An object is made for one run() call, since the fonts are
// cached under names that belong to one resource dictionary: /F1 in a form may be a different font
// from the page's /F1.
class Interpreter final : public QPDFObjectHandle::ParserCallbacks {
public:
    Interpreter(QPDF& pdf, std::vector<Run>& runs, std::size_t& budget) : pdf_(pdf), runs_(runs), budget_(budget) {}

    // `content` is a stream or an array of streams. The parts of an array are joined before
    // parsing, because an operator may stand in another part than its operands.
    void run(QPDFObjectHandle content, QPDFObjectHandle resources, const Matrix& ctm, int depth) {
        resources_ = resources;
        state_.ctm = ctm;
        depth_ = depth;
        std::string data;
        if (content.isArray()) {
            for (auto& part : content.getArrayAsVector())
                if (part.isStream()) {
                    // Each part may use what the earlier ones have left. The min keeps the
                    // unsigned subtraction at zero where it would otherwise wrap.
                    data += stream_bytes(part, budget_ - std::min(budget_, data.size()));
                    // Keeps the last token of one part from running into the first of the next.
                    data.push_back('\n');
                }
        } else if (content.isStream()) {
            data = stream_bytes(content, budget_);
        }
        // The budget is shared with the forms, so a form drawn a hundred times is paid for a
        // hundred times, which bounds the work of a page.
        budget_ -= std::min(budget_, data.size());
        QPDFObjectHandle::newStream(&pdf_, data).parseAsContents(this);
    }

    void handleObject(QPDFObjectHandle obj) override {
        if (!obj.isOperator()) {
            // Operands past the 64th are dropped, so content without operators cannot pile them
            // up. A TJ array counts as one.
            if (operands_.size() < 64) operands_.push_back(obj);
            return;
        }
        const std::string op = obj.getOperatorValue();
        operate(op);
        operands_.clear();
    }
    void handleEOF() override {}

private:
    double number(std::size_t i) {
        return i < operands_.size() && operands_[i].isNumber() ? operands_[i].getNumericValue() : 0;
    }

    // The name keeps its slash, as the dictionary's keys do. A font that is missing is cached too,
    // as a default Font.
    const Font* font_named(const std::string& name) {
        const auto found = fonts_.find(name);
        if (found != fonts_.end()) return &found->second;
        QPDFObjectHandle dict;
        if (resources_.isDictionary()) {
            QPDFObjectHandle fonts = resources_.getKey("/Font");
            if (fonts.isDictionary()) dict = fonts.getKey(name);
        }
        return &fonts_.emplace(name, load_font(dict)).first->second;
    }

    // Adds one string as a Run and leaves the text matrix at its end, so that the next string goes
    // on from there.
    void show(const std::string& bytes) {
        if (!state_.font || runs_.size() >= kMaxRuns) return;
        const Font& font = *state_.font;
        const Matrix start = text_.then(state_.ctm);
        Run run;
        run.x = start.e;
        run.y = start.f;
        // The root of the determinant is the scale without any rotation: size 12 under a matrix
        // that halves both axes gives 12 * sqrt(0.25) = 6.
        run.height = std::abs(state_.size * std::sqrt(std::abs(start.a * start.d - start.b * start.c)));
        const auto n = static_cast<std::size_t>(font.code_bytes);
        // Codes are big-endian; bytes at the end that do not fill a code are left out.
        for (std::size_t i = 0; i + n <= bytes.size(); i += n) {
            std::uint32_t code = 0;
            for (std::size_t k = 0; k < n; ++k) code = (code << 8) | static_cast<unsigned char>(bytes[i + k]);
            if (const auto u = font.unicode.find(code); u != font.unicode.end())
                run.text += u->second;
            else if (font.simple_known && code < 256)
                run.text += font.simple[code];
            // A code without text moves the pen as well, or what follows would be placed too far
            // left. Width 0.5 at size 10 with a character space of 1 moves it by 6, before the
            // horizontal scale.
            double advance = font.width_of(code) * state_.size + state_.char_space;
            // PDF applies word spacing to the single-byte code 32, not to a 32 in a longer code.
            if (n == 1 && code == 32) advance += state_.word_space;
            advance_text(advance * state_.scale);
        }
        run.end_x = text_.then(state_.ctm).e;
        if (!run.text.empty()) runs_.push_back(std::move(run));
    }

    // The move goes in front of the text matrix, so tx is in text units and takes on the matrix's
    // scale and rotation. The line matrix stays, since the next line is measured from the start of
    // this one.
    void advance_text(double tx) { text_ = Matrix{1, 0, 0, 1, tx, 0}.then(text_); }

    void next_line(double tx, double ty) {
        line_ = Matrix{1, 0, 0, 1, tx, ty}.then(line_);
        text_ = line_;
    }

    // Carries out one operator. Those not named here change nothing, among them Tr, so text is
    // taken whatever its rendering mode, invisible text included.
    void operate(const std::string& op) {
        if (op == "q") {
            if (stack_.size() < 64) stack_.push_back(state_);
        } else if (op == "Q") {
            if (!stack_.empty()) state_ = stack_.back(), stack_.pop_back();
        } else if (op == "cm" && operands_.size() >= 6) {
            // The new matrix applies first and the one before it after that, so nested cm
            // operators add up from the inside out.
            state_.ctm = Matrix{number(0), number(1), number(2), number(3), number(4), number(5)}.then(state_.ctm);
        } else if (op == "BT") {
            text_ = line_ = Matrix{};
        } else if (op == "Tf" && operands_.size() >= 2 && operands_[0].isName()) {
            state_.font = font_named(operands_[0].getName());
            state_.size = number(1);
        } else if (op == "Tc") {
            state_.char_space = number(0);
        } else if (op == "Tw") {
            state_.word_space = number(0);
        } else if (op == "Tz") {
            state_.scale = number(0) / 100;
        } else if (op == "TL") {
            state_.leading = number(0);
        } else if (op == "Ts") {
            state_.rise = number(0);
        } else if (op == "Td") {
            next_line(number(0), number(1));
        } else if (op == "TD") {
            // TD also sets the leading: "0 -14 TD" makes it 14, and each T* after it goes down by
            // 14.
            state_.leading = -number(1);
            next_line(number(0), number(1));
        } else if (op == "Tm" && operands_.size() >= 6) {
            text_ = line_ = Matrix{number(0), number(1), number(2), number(3), number(4), number(5)};
        } else if (op == "T*") {
            next_line(0, -state_.leading);
        } else if (op == "Tj" && !operands_.empty() && operands_[0].isString()) {
            show(operands_[0].getStringValue());
        } else if (op == "'" && !operands_.empty() && operands_[0].isString()) {
            next_line(0, -state_.leading);
            show(operands_[0].getStringValue());
        } else if (op == "\"" && operands_.size() >= 3 && operands_[2].isString()) {
            // The operands are word space, character space and string; both spacings have to be
            // set before the string is shown.
            state_.word_space = number(0);
            state_.char_space = number(1);
            next_line(0, -state_.leading);
            show(operands_[2].getStringValue());
        } else if (op == "TJ" && !operands_.empty() && operands_[0].isArray()) {
            for (auto& item : operands_[0].getArrayAsVector()) {
                if (item.isString()) {
                    show(item.getStringValue());
                } else if (item.isNumber()) {
                    // Numbers are thousandths of the size, and positive ones move left. At size
                    // 10, -250 moves right by 2.5, which lay_out takes for a space between the two
                    // Runs (more than 0.2 * 10); a kerning of -20 moves by 0.2 and leaves the word
                    // whole.
                    advance_text(-item.getNumericValue() / 1000 * state_.size * state_.scale);
                }
            }
        } else if (op == "Do" && !operands_.empty() && operands_[0].isName() && depth_ < kMaxFormDepth) {
            // The page runs at depth 0, so forms are drawn at depths 1 to 4; a form that draws
            // itself ends there too.
            draw_form(operands_[0].getName());
        }
    }

    // Reads a form's text where the page places it. Pictures are XObjects too and are passed over
    // by their subtype.
    void draw_form(const std::string& name) {
        if (!resources_.isDictionary()) return;
        QPDFObjectHandle xobjects = resources_.getKey("/XObject");
        if (!xobjects.isDictionary()) return;
        QPDFObjectHandle form = xobjects.getKey(name);
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) return;
        Matrix m;
        QPDFObjectHandle matrix = form.getDict().getKey("/Matrix");
        if (matrix.isArray() && matrix.getArrayNItems() == 6) {
            auto v = matrix.getArrayAsVector();
            auto at = [&](int i) { return v[i].isNumber() ? v[i].getNumericValue() : 0; };
            // A form without a matrix of six entries keeps the identity.
            m = {at(0), at(1), at(2), at(3), at(4), at(5)};
        }
        QPDFObjectHandle resources = form.getDict().getKey("/Resources");
        // The inner object has its own state and stacks, so what the form changes ends with it.
        // Its Runs go into the same list, already in page coordinates. A form without resources
        // uses those of its caller.
        Interpreter inner(pdf_, runs_, budget_);
        inner.run(form, resources.isDictionary() ? resources : resources_, m.then(state_.ctm), depth_ + 1);
    }

    QPDF& pdf_;
    std::vector<Run>& runs_;
    std::size_t& budget_;
    QPDFObjectHandle resources_;
    int depth_ = 0;
    std::map<std::string, Font> fonts_;
    std::vector<QPDFObjectHandle> operands_;
    GraphicsState state_;
    std::vector<GraphicsState> stack_;
    Matrix text_, line_;
};

// Runs laid out as lines: from the top down, each line's runs from the left, a space where
// there is a gap.
std::string lay_out(std::vector<Run> runs) {
    // PDF's y axis points up, so the largest y is the top of the page. The stable sort keeps Runs
    // of equal height on the page in the order they were drawn.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.y > b.y; });
    std::vector<std::vector<Run*>> lines;
    double line_y = 0, line_h = 0;
    for (Run& run : runs) {
        // Baselines may differ a little within a line: at height 10 the tolerance is 4, so a Run
        // at 697 joins a line begun at 700 and one at 695 begins the next. The comparison is with
        // the line's first Run, so a line cannot creep downwards Run by Run.
        const double tolerance = std::max(0.4 * std::max(run.height, line_h), 0.5);
        if (lines.empty() || std::abs(run.y - line_y) > tolerance) {
            lines.emplace_back();
            line_y = run.y;
            line_h = run.height;
        }
        // Pointers into `runs`, which must not be sorted or resized from here on.
        lines.back().push_back(&run);
    }
    std::string out;
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const Run* a, const Run* b) { return a->x < b->x; });
        std::string text;
        double end = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Run& run = *line[i];
            // A gap of more than a fifth of the height is a space, unless one is already there on
            // either side. At height 10 a gap of 2.5 makes one and a gap of 1 does not.
            if (i > 0 && !text.empty() && text.back() != ' ' && run.text.front() != ' ' &&
                run.x - end > 0.2 * std::max(run.height, 1.0))
                text.push_back(' ');
            text += run.text;
            // The furthest end so far, since a short Run may lie over a longer one and the gap is
            // counted from where the line's text really ends.
            end = std::max(end, run.end_x);
        }
        out += text;
        out.push_back('\n');
    }
    return out;
}

}  // namespace

// The stream's bytes with its filters undone. Going past the limit ends in an exception, as does a
// filter outside QPDF's generalized level (JPEG data, for one), so a caller never gets bytes cut
// off at the limit.
std::string stream_bytes(QPDFObjectHandle stream, std::size_t limit) {
    std::string out;
    LimitedSink sink(out, limit);
    if (!stream.pipeStreamData(&sink, 0, qpdf_dl_generalized)) throw std::runtime_error("a stream cannot be decoded");
    return out;
}

std::string page_text(QPDF& pdf, QPDFPageObjectHelper& page) {
    std::vector<Run> runs;
    std::size_t budget = kMaxContentBytes;
    Interpreter interpreter(pdf, runs, budget);
    QPDFObjectHandle object = page.getObjectHandle();
    // The resources may stand on a parent node of the page tree, which getAttribute follows. The
    // identity matrix leaves positions in the page's own units. An exception from here costs the
    // page its text, and read_pdf goes on with the next one.
    interpreter.run(object.getKey("/Contents"), page.getAttribute("/Resources", false), Matrix{}, 0);
    return lay_out(std::move(runs));
}

}  // namespace expenses
