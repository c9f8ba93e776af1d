#pragma once

#include "shell.hpp"

#include <expected>
#include <string>

namespace expenses::app {

// The one setup step: data folder, expenses.db, tables and business row, then DbState
// registered with the shell. Runs on the main thread before any page call is served.
std::expected<void, std::string> setup_app(shell::AppHandle& app);

}  // namespace expenses::app
