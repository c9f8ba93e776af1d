#pragma once

// Export of every expense to a CSV file the user picks in the save dialog.

#include "commands.hpp"
#include "db_state.hpp"
#include "desktop.hpp"

namespace expenses {

// Answers the written file's path, or null when no path was chosen (no dialog, cancelled).
CommandResult export_csv(DbState& db, SaveDialog* dialog);

}  // namespace expenses
