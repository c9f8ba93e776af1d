#include "text/text_format.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace expenses {

void append_json_string(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(value, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default: {
                const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, sizeof esc);
            }
        }
    }
    out.append(value, plain_from, value.size() - plain_from);
    out.push_back('"');
}

namespace {

// Amounts are nearly always whole hundredths. Below 1e10 such a value's shortest round-trip text
// is its plain decimal with trailing zeros dropped: any shorter decimal is at least 0.01 away,
// far more than the spacing of doubles there. Writing it directly skips the general algorithm,
// a large part of the cost of a 100,000-row list or export.
bool append_hundredths(std::string& out, double value) {
    if (!(value > -1e10 && value < 1e10)) return false;
    const long long cents = std::llround(value * 100.0);
    if (static_cast<double>(cents) / 100.0 != value) return false;
    if (cents == 0 && std::signbit(value)) return false;
    if (cents < 0) out.push_back('-');
    const unsigned long long magnitude = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents)
                                                   : static_cast<unsigned long long>(cents);
    std::array<char, 24> buf;
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude / 100);
    out.append(buf.data(), res.ptr);
    const auto frac = static_cast<unsigned>(magnitude % 100);
    if (frac != 0) {
        out.push_back('.');
        out.push_back(static_cast<char>('0' + frac / 10));
        if (frac % 10 != 0) out.push_back(static_cast<char>('0' + frac % 10));
    }
    return true;
}

}  // namespace

namespace {

// A finite double's shortest round-trip digits, without sign, and the power of ten of the first
// one: value = 0.DIGITS x 10^point.
struct Shortest {
    bool negative = false;
    std::string digits;
    long point = 0;
};

Shortest shortest_digits(double value) {
    std::array<char, 32> buf;
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    Shortest s;
    if (sci.front() == '-') {
        s.negative = true;
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    for (const char c : sci.substr(0, e))
        if (c != '.') s.digits.push_back(c);
    int exponent = 0;
    const char* exp_begin = sci.data() + e + 1;
    const bool exp_negative = *exp_begin == '-';
    std::from_chars(exp_begin + 1, sci.data() + sci.size(), exponent);
    s.point = (exp_negative ? -exponent : exponent) + 1L;
    return s;
}

// DIGITS laid out without an exponent, the point after `point` of them.
void append_positional(std::string& out, const Shortest& s) {
    const auto count = static_cast<long>(s.digits.size());
    if (s.point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-s.point), '0');
        out.append(s.digits);
    } else if (s.point >= count) {
        out.append(s.digits);
        out.append(static_cast<std::size_t>(s.point - count), '0');
    } else {
        out.append(s.digits, 0, static_cast<std::size_t>(s.point));
        out.push_back('.');
        out.append(s.digits, static_cast<std::size_t>(s.point));
    }
}

}  // namespace

void append_json_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    if (append_hundredths(out, value)) return;
    // The layout of JavaScript's Number-to-String, so the host writes what the page's own
    // JSON.stringify would: positional from 1e-6 up to below 1e21, else d.ddde+N / d.ddde-N.
    const Shortest s = shortest_digits(value);
    if (s.negative) out.push_back('-');
    if (s.point > -6 && s.point <= 21) {
        append_positional(out, s);
        return;
    }
    out.push_back(s.digits.front());
    if (s.digits.size() > 1) {
        out.push_back('.');
        out.append(s.digits, 1);
    }
    const long exponent = s.point - 1;
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    out.append(std::to_string(exponent < 0 ? -exponent : exponent));
}

void append_plain_decimal(std::string& out, double value) {
    // Spreadsheets and number parsers read these back; the shortest-digit layout below would
    // put a point into them.
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    if (append_hundredths(out, value)) return;
    // The shortest digits come from scientific notation and are then laid out without an
    // exponent. Fixed notation would spell out a large value's exact binary expansion instead
    // (1e23 as 99999999999999991611392), which reads back the same but is not the shortest.
    const Shortest s = shortest_digits(value);
    if (s.negative) out.push_back('-');
    append_positional(out, s);
}

namespace {

constexpr std::array<bool, 256> kCsvSpecial = [] {
    std::array<bool, 256> t{};
    t[','] = t['"'] = t['\n'] = t['\r'] = true;
    return t;
}();

bool needs_quotes(std::string_view value) {
    for (const char c : value)
        if (kCsvSpecial[static_cast<unsigned char>(c)]) return true;
    return false;
}

}  // namespace

void append_csv_field(std::string& out, std::string_view value) {
    if (!needs_quotes(value)) {
        out.append(value);
        return;
    }
    out.push_back('"');
    std::size_t from = 0;
    for (std::size_t q = value.find('"'); q != std::string_view::npos; q = value.find('"', q + 1)) {
        out.append(value, from, q + 1 - from);
        out.push_back('"');
        from = q + 1;
    }
    out.append(value, from, value.size() - from);
    out.push_back('"');
}

}  // namespace expenses
