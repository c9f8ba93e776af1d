#pragma once

// UTF-8 inside the program, UTF-16 at every Windows call: the conversions, shared by the core's
// and the shell's Windows backends.

#include <optional>
#include <string>
#include <string_view>

namespace expenses::win {

// Nothing when `text` is not valid UTF-8.
std::optional<std::wstring> widen(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);
// FormatMessage's text for a system error code, its trailing line break removed; empty when
// the system has none.
std::string system_message(unsigned long code);

}  // namespace expenses::win
