#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace expenses {

// Writes `data` as the whole content of `path`. The bytes go to a temporary file in the same
// folder first, which then replaces the target in one rename: a failed write (disk full, no
// permission) leaves a file the user already had untouched and leaves no temporary behind.
// The error is the system's text: "DESCRIPTION (os error N)".
std::expected<void, std::string> write_file_replacing(const std::string& path, std::string_view data);

// The system's text for an errno value, as the page shows it: "DESCRIPTION (os error N)".
std::string os_error_text(int err);

}  // namespace expenses
