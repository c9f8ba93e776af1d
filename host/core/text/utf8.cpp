#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace expenses {

namespace {

struct Bad {
    std::size_t at;       // index of the first byte of the bad sequence
    std::size_t length;   // bytes of it that are certainly wrong; 0 when the input ended inside it
};

// Second-byte range of a multi-byte sequence, by its lead byte (excludes overlongs and surrogates).
bool second_ok(unsigned char lead, unsigned char b) {
    switch (lead) {
        case 0xE0: return b >= 0xA0 && b <= 0xBF;
        case 0xED: return b >= 0x80 && b <= 0x9F;
        case 0xF0: return b >= 0x90 && b <= 0xBF;
        case 0xF4: return b >= 0x80 && b <= 0x8F;
        default: return b >= 0x80 && b <= 0xBF;
    }
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::optional<Bad> find_bad(std::string_view s, std::size_t from) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = from;
    while (i < n) {
        // Most stored text is ASCII: skip it eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char lead = p[i];
        const std::size_t len = sequence_length(lead);
        if (len == 1) { ++i; continue; }
        if (len == 0) return Bad{i, 1};
        if (i + 1 >= n) return Bad{i, 0};
        if (!second_ok(lead, p[i + 1])) return Bad{i, 1};
        for (std::size_t k = 2; k < len; ++k) {
            if (i + k >= n) return Bad{i, 0};
            if ((p[i + k] & 0xC0) != 0x80) return Bad{i, k};
        }
        i += len;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view s) {
    auto bad = find_bad(s, 0);
    if (!bad) return std::nullopt;
    if (bad->length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(bad->at);
    return "invalid utf-8 sequence of " + std::to_string(bad->length) + " bytes from index " +
           std::to_string(bad->at);
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (auto bad = find_bad(s, i)) {
        out.append(s.substr(i, bad->at - i));
        out.append("\xEF\xBF\xBD");
        i = bad->length == 0 ? s.size() : bad->at + bad->length;
    }
    if (i < s.size()) out.append(s.substr(i));
    return out;
}

bool is_all_white_space(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = sequence_length(p[i]);
        if (len == 0 || i + len > s.size()) return false;
        char32_t cp = len == 1 ? p[i] : p[i] & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        i += len;
        const bool ws = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                        (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                        cp == 0x205F || cp == 0x3000;
        if (!ws) return false;
    }
    return true;
}

std::string windows_1252_to_utf8(std::string_view s) {
    // 0x80 to 0x9F: the printable characters Windows put where ISO 8859-1 has C1 controls.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
            continue;
        }
        const char32_t cp = b < 0xA0 ? kHigh[b - 0x80] : b;
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::size_t white_space_at_front(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (s.size() >= 2 && b0 == 0xC2 && (s[1] == '\xA0' || s[1] == '\x85')) return 2;
    if (s.size() >= 3) {
        const std::string_view three = s.substr(0, 3);
        if (three == "\xE1\x9A\x80" || three == "\xE2\x81\x9F" || three == "\xE3\x80\x80") return 3;
        const auto b2 = static_cast<unsigned char>(s[2]);
        if (b0 == 0xE2 && s[1] == '\x80' && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80)
            return 3;
    }
    return 0;
}

std::size_t white_space_at_back(std::string_view s) {
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        if (white_space_at_front(s.substr(s.size() - len)) == len) return len;
    }
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = white_space_at_front(text)) text.remove_prefix(n);
    while (const std::size_t n = white_space_at_back(text)) text.remove_suffix(n);
    return text;
}

}  // namespace expenses
