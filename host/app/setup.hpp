#pragma once

#include "shell.hpp"

#include <expected>
#include <string>

namespace expenses {
class RestorePrompt;
}

namespace expenses::app {

// The one setup step: data folder, expenses.db, tables and business row, then DbState
// registered with the shell. Runs on the main thread before any page call is served. When
// expenses.db is damaged, the failure carries a hint, and with a prompt (someone to ask) the
// newest good backup is offered in its place (corrupt_recovery.hpp).
std::expected<void, std::string> setup_app(shell::AppHandle& app, RestorePrompt* prompt = nullptr);

}  // namespace expenses::app
