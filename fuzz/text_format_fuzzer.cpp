// libFuzzer target over the writers that turn stored values into the page's JSON and the CSV
// file. Each is checked against an independent reader: what is written must read back exactly.
//
// Input: the first byte picks the writer, the rest is its input.
//   0  the next 8 bytes as a double: the JSON number and the plain decimal of the export
//   1  the rest as text (when it is UTF-8): the JSON string
//   2  the rest as text: the CSV field
#include "text/text_format.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void violated(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "\n*** %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size() > 2000 ? 2000 : detail.size()), detail.data());
    std::abort();
}

double read_back(const std::string& text) {
    double back = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) violated("unreadable number", text);
    return back;
}

// The significant digits of a decimal text, without sign, point, exponent or padding zeros.
std::string significant_digits(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

void check_number(double value) {
    if (!std::isfinite(value)) return;  // never stored: the argument reader refuses them
    std::array<char, 64> buf;
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const std::string shortest = significant_digits(std::string_view(buf.data(), static_cast<std::size_t>(res.ptr - buf.data())));

    // The page reads the JSON number back into the same double; how many digits it takes is free.
    std::string json;
    expenses::append_json_number(json, value);
    if (!nlohmann::json::accept(json)) violated("not a JSON number", json);
    if (read_back(json) != value || std::signbit(read_back(json)) != std::signbit(value))
        violated("the JSON number reads back as another value", json);

    // JavaScript's own form: the shortest digits, an exponent only outside [1e-6, 1e21), and then
    // with an explicit sign and no padding.
    if (value != 0) {
        if (significant_digits(json) != shortest) violated("the JSON number is not the shortest", json + " vs " + shortest);
        const double magnitude = std::fabs(value);
        const auto e = json.find('e');
        if ((e != std::string::npos) != (magnitude < 1e-6 || magnitude >= 1e21))
            violated("exponent use differs from JavaScript's", json);
        if (e != std::string::npos && (e + 2 >= json.size() || (json[e + 1] != '+' && json[e + 1] != '-') ||
                                       json[e + 2] == '0'))
            violated("exponent not in JavaScript's form", json);
    }

    std::string plain;
    expenses::append_plain_decimal(plain, value);
    if (plain.find_first_of("eE") != std::string::npos) violated("exponent in a plain decimal", plain);
    if (read_back(plain) != value) violated("the plain decimal reads back as another value", plain);
    if (significant_digits(plain) != shortest) violated("the plain decimal is not the shortest", plain + " vs " + shortest);
    if (const auto dot = plain.find('.'); dot != std::string::npos && (plain.back() == '0' || plain.back() == '.'))
        violated("trailing zeros in a plain decimal", plain);
}

bool valid_utf8(std::string_view s) {
    try {
        (void)nlohmann::json(std::string(s)).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

void check_json_string(std::string_view text) {
    if (!valid_utf8(text)) return;  // stored text is checked to be UTF-8 before it is written
    std::string json;
    expenses::append_json_string(json, text);
    const auto back = nlohmann::json::parse(json, nullptr, false);
    if (!back.is_string() || back.get<std::string>() != text) violated("the JSON string reads back changed", json);
    // Control bytes always travel escaped.
    if (json.find_first_of("\x00\n\r", 0, 3) != std::string::npos) violated("a raw control byte in a JSON string", json);
}

void check_csv_field(std::string_view text) {
    std::string field;
    expenses::append_csv_field(field, text);
    const bool special = text.find_first_of(",\"\n\r") != std::string_view::npos;
    if (!special) {
        if (field != text) violated("a plain field was changed", field);
        return;
    }
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') violated("a special field is not quoted", field);
    std::string back;
    for (std::size_t i = 1; i + 1 < field.size(); ++i) {
        if (field[i] == '"') {
            if (field[i + 1] != '"' || i + 2 >= field.size()) violated("a lone quote inside a quoted field", field);
            ++i;
        }
        back.push_back(field[i]);
    }
    if (back != text) violated("the CSV field reads back changed", field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            if (rest.size() >= sizeof(double)) {
                double value;
                std::memcpy(&value, rest.data(), sizeof value);
                check_number(value);
            }
            break;
        case 1: check_json_string(rest); break;
        default: check_csv_field(rest); break;
    }
    return 0;
}
