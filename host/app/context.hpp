#pragma once

#include "shell.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace expenses::app {

inline constexpr const char* kIdentifier = "com.parvella.expenses";
inline constexpr const char* kProductName = "Parvella Expenses";

// "MAJOR.MINOR.PATCH" with nothing before or after.
std::expected<shell::SemVer, std::string> parse_version(std::string_view text);

// The fixed configuration of the program, with the page files and the icon built in.
std::expected<shell::Context, std::string> build_context();

}  // namespace expenses::app
