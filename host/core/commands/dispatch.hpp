#pragma once

#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace expenses {

class DailyBackup;
class ImportSource;
class ExpenseList;
class ScanStops;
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
    // The scans accepted and not yet answered, which cancel_scan stops (commands/scan.hpp); null
    // where nothing can cancel one.
    ScanStops* scans = nullptr;
    // The files scan_receipt read, held for add_receipt (commands/scan.hpp); null where none are held.
    ScannedFiles* scanned_files = nullptr;
};

// A command's result as JSON text, or its error text.
using CommandResult = std::expected<std::string, std::string>;

// The one entry the page's calls go through: a command name and its argument object as JSON
// text (empty when the page sent none). Returns the result as JSON text, or the error text.
// Never throws.
CommandResult dispatch(const Services& services, std::string_view name, std::string_view args_json);

// The part of a call that may take seconds, to run off the thread that took it, one at a time
// with the others of its kind; `stop` is requested when the program closes. It holds what it
// needs (no reference into the call's arguments) and never throws.
using SlowPart = std::move_only_function<CommandResult(std::stop_token stop)>;
// A call begun: its answer, or its slow part.
using BegunCall = std::variant<CommandResult, SlowPart>;

// What dispatch does, split for a window: on the thread that takes the calls, the arguments are
// read and what needs that thread is done (a dialog), and a command the table marks slow hands
// back the rest; every other command answers. dispatch() is this with the rest run at once.
// Never throws.
BegunCall begin_call(const Services& services, std::string_view name, std::string_view args_json);

// The name of every command dispatch knows, in the table's order (the fuzz dictionary's test).
std::vector<std::string_view> command_names();
// The commands that begin_call may hand back a slow part for, in the table's order.
std::vector<std::string_view> slow_command_names();

}  // namespace expenses
