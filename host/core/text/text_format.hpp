#pragma once

#include <string>
#include <string_view>

namespace expenses {

// Lean writers for the hot paths (a list or an export of 100,000 rows): they append to one
// buffer and allocate nothing per field.

// `value` (valid UTF-8) as a JSON string literal.
void append_json_string(std::string& out, std::string_view value);
// Shortest digits that read back to the same double, laid out as JavaScript's Number-to-String
// does (0.0001, 10000000000000000, 1e-7, 1e+21); infinities (not JSON numbers) become null.
void append_json_number(std::string& out, double value);
// Shortest decimal that reads back to the same double, never in exponent form: 12.5, 40, 0.0000001;
// infinities as inf and -inf.
void append_plain_decimal(std::string& out, double value);
// One CSV field: quoted, with quotes doubled, only when it holds a comma, quote, LF or CR.
void append_csv_field(std::string& out, std::string_view value);

}  // namespace expenses
