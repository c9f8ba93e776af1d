#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace expenses {

// Nothing when `s` is valid UTF-8; otherwise a description of the first bad sequence,
// e.g. "invalid utf-8 sequence of 1 bytes from index 3".
std::optional<std::string> utf8_error(std::string_view s);

// `s` (valid UTF-8) with every bad sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

// True when every code point of valid UTF-8 `s` has the Unicode White_Space property
// (so an empty text counts too).
bool is_all_white_space(std::string_view s);

// Bytes of the Unicode white space character at the front (or back) of `s`; 0 when there is none.
std::size_t white_space_at_front(std::string_view s);
std::size_t white_space_at_back(std::string_view s);
// `text` without the Unicode white space at its ends.
std::string_view trim_white_space(std::string_view text);

// Appends code point `cp` as UTF-8; NUL, a surrogate or a value past U+10FFFF is no character and
// is left out.
void append_utf8(std::string& out, char32_t cp);

// `text` in lower case, written into `out` (emptied first, so a caller reuses its buffer): each
// code point by its one-to-one Unicode lower case (the letters of every cased script; U+0130 as a
// plain "i"), with final sigma as sigma, so that a word in either case and in any position finds the
// other. Accents stay: "é" is not "e", as the page's search box treats them. Bytes that are not
// UTF-8 are copied as they are.
void lower_case_into(std::string_view text, std::string& out);

// `s` read as Windows-1252 (what a Western Windows program writes when it does not write UTF-8),
// in UTF-8. The five bytes that code page leaves undefined become U+FFFD.
std::string windows_1252_to_utf8(std::string_view s);

}  // namespace expenses
