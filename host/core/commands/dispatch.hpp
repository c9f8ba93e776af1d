#pragma once

#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

class DailyBackup;
class ImportSource;
class ExpenseList;
class ScannedFiles;
class ViewedReceipts;

// What a command may reach. `db` is null only before setup has run.
struct Services {
    DbState* db = nullptr;
    Desktop desktop;
    // The expense list kept up to date between calls (commands/expense_list.hpp); null where
    // none is kept, and every call reads it.
    ExpenseList* list = nullptr;
    // The day's automatic backup, when the program started one.
    DailyBackup* daily_backup = nullptr;
    // The file the import preview read last (commands/imports.hpp); null where nothing keeps one.
    ImportSource* import_source = nullptr;
    // Where receipts opened for viewing are written (commands/receipt_files.hpp); null where none is kept.
    ViewedReceipts* viewed_receipts = nullptr;
    // The files scan_receipt read, held for add_receipt (commands/scan.hpp); null where none are held.
    ScannedFiles* scanned_files = nullptr;
};

// A command's result as JSON text, or its error text.
using CommandResult = std::expected<std::string, std::string>;

// The one entry the page's calls go through: a command name and its argument object as JSON
// text (empty when the page sent none). Returns the result as JSON text, or the error text.
// Never throws.
CommandResult dispatch(const Services& services, std::string_view name, std::string_view args_json);

// The name of every command dispatch knows, in the table's order (the fuzz dictionary's test).
std::vector<std::string_view> command_names();

}  // namespace expenses
