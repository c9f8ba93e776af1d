#include "files/safe_file_name.hpp"

#include <array>
#include <cstdint>

namespace expenses {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no characters.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // C1 control characters (U+0080 to U+009F) are as unwelcome as the ASCII ones.
    if (len == 2 && cp < 0xA0) return 0;
    return len;
}

bool refused_ascii(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
    switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
    default: return false;
    }
}

// Every character kept or replaced by "_", nothing trimmed or cut.
std::string replace_refused(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        // A C1 control character is one character, replaced once.
        if (name.size() >= 2 && static_cast<unsigned char>(name[0]) == 0xC2 &&
            static_cast<unsigned char>(name[1]) >= 0x80 && static_cast<unsigned char>(name[1]) < 0xA0) {
            out.push_back('_');
            name.remove_prefix(2);
            continue;
        }
        const std::size_t len = utf8_sequence(name);
        if (len == 0 || (len == 1 && refused_ascii(name[0]))) {
            out.push_back('_');
            name.remove_prefix(1);
        } else {
            out.append(name.substr(0, len));
            name.remove_prefix(len);
        }
    }
    return out;
}

bool dot_or_blank(char c) { return c == '.' || c == ' '; }

void trim_end(std::string& s) {
    while (!s.empty() && dot_or_blank(s.back())) s.pop_back();
}

void trim(std::string& s) {
    std::size_t start = 0;
    while (start < s.size() && dot_or_blank(s[start])) ++start;
    s.erase(0, start);
    trim_end(s);
}

// `s` cut to at most `max_bytes` without splitting a character (`s` holds whole characters only).
void cut_to(std::string& s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens the device, not a file, for these names, whatever extension follows.
bool reserved_on_windows(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = ascii_upper(c);
    static constexpr std::array<std::string_view, 6> kDevices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : kDevices) {
        if (stem == device) return true;
    }
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view digit = std::string_view(stem).substr(3);
    // COM1 to COM9, and the superscript ¹ ² ³ Windows reads as the same digits.
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

}  // namespace

std::string safe_file_name(std::string_view name, std::size_t max_bytes) {
    std::string out = replace_refused(name);
    trim(out);
    if (out.empty()) return "_";
    if (reserved_on_windows(out)) out.insert(0, "_");
    if (out.size() > max_bytes) {
        // The extension tells the system what opens the file: it stays, the stem gives way.
        const std::size_t dot = out.rfind('.');
        std::string extension;
        if (dot != std::string::npos && dot > 0 && out.size() - dot <= 16 && out.size() - dot < max_bytes / 2)
            extension = out.substr(dot);
        out.resize(out.size() - extension.size());
        cut_to(out, max_bytes - extension.size());
        trim_end(out);
        if (out.empty()) out = "_";
        out += extension;
    }
    return out;
}

std::string_view extension_for_media_type(std::string_view media_type) {
    if (media_type == "image/jpeg") return "jpg";
    if (media_type == "image/png") return "png";
    if (media_type == "image/gif") return "gif";
    if (media_type == "image/webp") return "webp";
    if (media_type == "application/pdf") return "pdf";
    return {};
}

std::string plain_extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 10) return {};
    std::string lower;
    for (char c : extension) {
        const bool digit = c >= '0' && c <= '9', letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!digit && !letter) return {};
        lower.push_back(letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return lower;
}

std::string receipt_file_name(std::string_view file_name, std::string_view media_type) {
    std::string name(file_name);
    trim(name);
    if (name.empty()) name = "receipt";
    const std::string own = plain_extension_of(name);
    const std::string_view wanted = extension_for_media_type(media_type);
    const bool fits = wanted.empty() ? !own.empty() : own == wanted || (wanted == "jpg" && own == "jpeg");
    if (!fits) name += "." + std::string(wanted.empty() ? "bin" : wanted);
    return safe_file_name(name);
}

}  // namespace expenses
