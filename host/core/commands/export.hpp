#pragma once

// Export of every expense to a CSV file the user picks in the save dialog.

#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <expected>
#include <string>

namespace expenses {

// The export's file text and the name the save dialog offers for it (expenses_DATE.csv).
struct CsvExport {
    std::string default_name;
    std::string csv;
};

// Reads every expense into the export's text, for a caller holding the lock; the error is the
// first read failure's text.
std::expected<CsvExport, std::string> build_csv_export(Connection& conn);

// The handlers, named as their commands.
namespace commands {

// Answers the written file's path, or null when no path was chosen (no dialog, cancelled).
CommandResult export_csv(DbState& db, SaveDialog* dialog);

}  // namespace commands

}  // namespace expenses
