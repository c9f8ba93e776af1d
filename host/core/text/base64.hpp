#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace expenses {

// The bytes of standard base64 text (RFC 4648, "+/" alphabet). Padding may be left out; ASCII
// whitespace is skipped (line-wrapped text). Nothing when anything else is found or a group is
// cut short where no byte can end.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace expenses
