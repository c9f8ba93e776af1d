/*
 * Turns a command's name and its JSON arguments into a call of the handler that answers it.
 * begin_call goes through begin, which finds the name in kCommands, refuses a command whose
 * database is not open, and lets the entry decode its arguments and call into commands/. What
 * comes back is either the finished answer or a slow part, which the caller runs later with a stop
 * token; dispatch runs it on the spot instead. Failures travel as error strings, and exceptions
 * thrown by either half become such strings too. The table is constant and nothing is kept between
 * calls here: what commands share reaches them through Services.
 */
#include "commands/dispatch.hpp"

#include "commands/about.hpp"
#include "commands/args.hpp"
#include "commands/backups.hpp"
#include "commands/business.hpp"
#include "commands/drafts.hpp"
#include "commands/export.hpp"
#include "commands/first_view.hpp"
#include "commands/expenses.hpp"
#include "commands/imports.hpp"
#include "commands/links.hpp"
#include "commands/receipt_texts.hpp"
#include "commands/receipts.hpp"
#include "commands/report.hpp"
#include "commands/tax.hpp"
#include "commands/tax_presets.hpp"
#include "commands/receipt_files.hpp"
#include "commands/scan.hpp"
#include "try.hpp"

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace expenses {

namespace {

// One command: its name, whether it needs the database (checked before its arguments are
// read), and how its arguments are decoded and handed to its handler with what that needs. A
// command that may take seconds has `begin` instead of `run`: its handler answers at once (a
// refusal, a cancelled dialog) or hands back a slow part, which a window runs off its UI thread.
// Only a part safe beside every other command is slow: no dialog, no printer, and what it shares
// with other calls behind a lock.
struct Command {
    // An entry marked `database` may dereference s.db without a check, because begin has already
    // refused the call when it is null. An entry marked `nothing` must leave s.db alone or pass it
    // on as a pointer, as scan_receipt does.
    enum class Needs { nothing, database };
    std::string_view name;
    Needs needs;
    // A plain function pointer, so the lambdas in the table cannot capture: whatever a handler
    // needs has to come from `s` or `args`. It is null in the entries that set `begin`.
    CommandResult (*run)(const Services& s, const ArgReader& args);
    // The default lets quick entries leave this out. A slow entry writes nullptr for `run` and
    // puts its lambda here.
    BegunCall (*begin)(const Services& s, const ArgReader& args) = nullptr;
};

using enum Command::Needs;

// The `from` and `to` of a report's period, both checked.
std::expected<ReportPeriod, std::string> period_arg(const ArgReader& args) {
    // TRY leaves with the error of a failed read, so when both dates are unreadable the caller
    // hears about `from`.
    TRY(from, args.text("from"));
    TRY(to, args.text("to"));
    return report_period(std::move(*from), std::move(*to));
}

// Every command the page can call. A new one is an entry here and its handler in the file of
// its area under commands/.
constexpr Command kCommands[] = {
    // commands/expenses.cpp
    {"list_expenses", database,
     [](const Services& s, const ArgReader&) { return commands::list_expenses(*s.db, s.list); }},
    {"list_expenses_changes", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         // Stays empty when the page sends no `since`. One that is sent but cannot be read as text
         // ends the call with an error instead of counting as absent.
         std::optional<std::string> since;
         if (args.has("since")) {
             TRY(text, args.text("since"));
             since = std::move(*text);
         }
         return commands::list_expenses_changes(*s.db, s.list, since);
     }},
    // commands/first_view.cpp: the start's first picture before the whole list
    {"first_view", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(month, args.text("month"));
         TRY(rows, args.integer("rows"));
         return commands::first_view(*s.db, s.list, *month, *rows);
     }},
    {"get_expense", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(id, args.integer("id"));
         return commands::get_expense(*s.db, *id);
     }},
    {"save_expense", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(expense, args.expense("expense"));
         return commands::save_expense(*s.db, *expense);
     }},
    {"delete_expense", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(id, args.integer("id"));
         return commands::delete_expense(*s.db, *id);
     }},
    {"restore_expense", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(expense, args.expense("expense"));
         return commands::restore_expense(*s.db, *expense);
     }},
    {"vendor_defaults", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(vendor, args.text("vendor"));
         return commands::vendor_defaults(*s.db, *vendor);
     }},
    // commands/business.cpp
    {"get_business", database, [](const Services& s, const ArgReader&) { return commands::get_business(*s.db); }},
    {"save_business", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(business, args.business("business"));
         return commands::save_business(*s.db, *business);
     }},
    // commands/export.cpp
    {"export_csv", database,
     [](const Services& s, const ArgReader&) { return commands::export_csv(*s.db, s.desktop.save_dialog); }},
    // commands/backups.cpp
    {"create_backup", database, [](const Services& s, const ArgReader&) { return commands::create_backup(*s.db); }},
    {"list_backups", database, [](const Services& s, const ArgReader&) { return commands::list_backups(*s.db); }},
    {"restore_backup", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(name, args.text("name"));
         return commands::restore_backup(*s.db, *name);
     }},
    {"backup_status", nothing,
     [](const Services& s, const ArgReader&) { return commands::backup_status(s.daily_backup); }},
    // commands/imports.cpp
    // slow: a bank's statement of 100,000 lines takes half a second to preview
    {"preview_import", database, nullptr,
     [](const Services& s, const ArgReader& args) {
         // The reader is handed over whole instead of being decoded here, since the handler itself
         // chooses between the open dialog and what the arguments carry. add_receipt, scan_receipt
         // and add_drafts are called the same way.
         return commands::preview_import(*s.db, s.desktop.open_dialog, s.import_source, args);
     }},
    {"import_expenses", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         // The list is read first because its size is needed below: both the ids and the details
         // are decoded against the number of expenses.
         TRY(list, args.expense_list("expenses"));
         TRY(object, args.object("ids"));
         // Two dereferences: one for the result that TRY checked, one for the object it refers to.
         TRY(ids, import_ids_from_json(**object, list->size()));
         TRY(details, args.details_list("details", list->size()));
         return commands::import_expenses(*s.db, *list, *ids, *details,
                                          s.import_source ? s.import_source->last_layout() : std::nullopt);
     }},
    // commands/receipts.cpp
    {"add_receipt", database,
     [](const Services& s, const ArgReader& args) {
         return commands::add_receipt(*s.db, s.scanned_files, s.desktop.open_dialog, args);
     }},
    {"list_receipts", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(expense_id, args.integer("expense_id"));
         return commands::list_receipts(*s.db, *expense_id);
     }},
    {"delete_receipt", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(id, args.integer("id"));
         return commands::delete_receipt(*s.db, *id);
     }},
    {"receipt_marks", database, [](const Services& s, const ArgReader&) { return commands::receipt_marks(*s.db); }},
    // commands/receipt_texts.cpp
    {"search_receipt_text", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(query, args.text("query"));
         return commands::search_receipt_text(*s.db, *query);
     }},
    // commands/scan.cpp: reads a file and stores nothing, so it needs no database (and holds no lock
    // while it reads; with one it says whether the file is attached already); the OCR takes up to
    // seconds, so it is slow
    {"scan_receipt", nothing, nullptr,
     [](const Services& s, const ArgReader& args) {
         // s.db goes in as a pointer and may be null here. The scan then still works, and only the
         // search for an expense that already has the same file is left out.
         return commands::scan_receipt(s.db, s.scanned_files, s.desktop.open_dialog, s.scans, args);
     }},
    {"cancel_scan", nothing, [](const Services& s, const ArgReader&) { return commands::cancel_scan(s.scans); }},
    // commands/drafts.cpp
    {"add_drafts", database,
     [](const Services& s, const ArgReader& args) { return commands::add_drafts(*s.db, s.desktop.open_dialog, args); }},
    // slow as scan_receipt is
    {"scan_draft", database, nullptr,
     [](const Services& s, const ArgReader& args) -> BegunCall {
         auto id = args.integer("id");
         // The lambda returns a BegunCall, so the error is wrapped as a CommandResult, the kind
         // that answers at once. No slow part is made for an unreadable id.
         if (!id) return CommandResult(std::unexpected(std::move(id.error())));
         return commands::scan_draft(*s.db, s.scans, *id);
     }},
    {"list_drafts", database, [](const Services& s, const ArgReader&) { return commands::list_drafts(*s.db); }},
    {"discard_draft", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(id, args.integer("id"));
         return commands::discard_draft(*s.db, *id);
     }},
    {"save_draft", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(id, args.integer("id"));
         TRY(expense, args.expense("expense"));
         // Without `details` in the call the draft is saved with this empty value: no tax lines,
         // no deductible share and no original amount.
         ExpenseDetailsInput details;
         if (args.has("details")) {
             TRY(read, args.expense_details("details"));
             details = std::move(*read);
         }
         return commands::save_draft(*s.db, *id, *expense, details);
     }},
    // commands/report.cpp
    {"report", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(period, period_arg(args));
         return commands::report(*s.db, *period);
     }},
    {"save_report_pdf", nothing,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(period, period_arg(args));
         // Only the checked period and the desktop's services are passed, which is why this entry
         // can do without the database while `report` cannot.
         return commands::save_report_pdf(*period, s.desktop.save_dialog, s.desktop.page_printer);
     }},
    // commands/tax.cpp
    {"get_tax_settings", database,
     [](const Services& s, const ArgReader&) { return commands::get_tax_settings(*s.db); }},
    {"save_tax_settings", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(settings, args.tax_settings("settings"));
         return commands::save_tax_settings(*s.db, *settings);
     }},
    {"save_expense_with_details", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(expense, args.expense("expense"));
         TRY(details, args.expense_details("details"));
         return commands::save_expense_with_details(*s.db, *expense, *details);
     }},
    {"get_expense_details", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(id, args.integer("id"));
         return commands::get_expense_details(*s.db, *id);
     }},
    {"compute_tax_line", nothing,
     [](const Services&, const ArgReader& args) -> CommandResult {
         TRY(rate, args.number("rate"));
         // Exactly one of the two is set. `net` wins when the page sends both, and `gross` is then
         // not even read.
         std::optional<double> net, gross;
         if (args.has("net")) {
             TRY(value, args.number("net"));
             net = *value;
         } else {
             TRY(value, args.number("gross"));
             gross = *value;
         }
         return commands::compute_tax_line(*rate, net, gross);
     }},
    {"tax_report", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(period, period_arg(args));
         return commands::tax_report(*s.db, *period);
     }},
    {"convert_amount", nothing,
     [](const Services&, const ArgReader& args) -> CommandResult {
         TRY(amount, args.number("amount"));
         TRY(rate, args.number("rate"));
         return commands::convert_amount(*amount, *rate);
     }},
    {"last_exchange_rate", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(currency, args.text("currency"));
         return commands::last_exchange_rate(*s.db, *currency);
     }},
    {"expense_detail_marks", database,
     [](const Services& s, const ArgReader&) { return commands::expense_detail_marks(*s.db); }},
    // commands/tax_presets.cpp
    {"tax_presets", nothing, [](const Services&, const ArgReader&) { return commands::tax_presets(); }},
    // commands/receipt_files.cpp
    {"open_receipt", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(id, args.integer("id"));
         return commands::open_receipt(*s.db, s.desktop.viewer, s.viewed_receipts, *id);
     }},
    {"export_bundle", database,
     [](const Services& s, const ArgReader&) { return commands::export_bundle(*s.db, s.desktop.save_dialog); }},
    // commands/about.cpp
    {"about", nothing, [](const Services&, const ArgReader&) { return commands::about(); }},
    {"open_notices", nothing,
     [](const Services& s, const ArgReader&) { return commands::open_notices(s.desktop.viewer, s.viewed_receipts); }},
    // commands/links.cpp
    {"open_url", nothing,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(url, args.text("url"));
         return commands::open_url(s.desktop.opener, *url);
     }},
};

// Compares names exactly, case included, from the top of the table, so of two entries with one
// name the later could not be reached. The pointer is into the constant table and never dangles;
// an unknown name gives null.
const Command* find_command(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// The order of the checks decides which error the page sees: an unknown name first, then a closed
// database, then whatever is wrong with the arguments.
BegunCall begin(const Services& services, std::string_view name, std::string_view args_json) {
    const Command* command = find_command(name);
    if (!command) return std::unexpected("Command " + std::string(name) + " not found");
    if (command->needs == database && !services.db)
        return std::unexpected(std::string("the expense database is not open"));
    // This reader ends with the function, while a slow part runs after it. A slow handler must
    // therefore move or copy what it needs from the arguments into its slow part and keep no
    // reference to the reader.
    const ArgReader args(name, args_json);
    // `begin` has to be tested before `run` is called, since `run` is null in every slow entry.
    if (command->begin) return command->begin(services, args);
    return command->run(services, args);
}

// For the command "report" and an exception saying "out of memory" this gives "command report
// failed: out of memory".
std::string failed(std::string_view name, const std::exception& e) {
    return "command " + std::string(name) + " failed: " + e.what();
}
// For thrown values that are not a std::exception and so carry no text to show.
std::string failed(std::string_view name) { return "command " + std::string(name) + " failed"; }

}  // namespace

// The names come in table order. The views point at the table's string literals, so they stay
// valid after the vector is gone.
std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const Command& command : kCommands) names.push_back(command.name);
    return names;
}

// Guards both halves of a command. The outer try covers the lookup, the decoding and a quick
// handler, but it has been left by the time a slow part runs, so that part is wrapped in a lambda
// with a try of its own.
BegunCall begin_call(const Services& services, std::string_view name, std::string_view args_json) {
    try {
        BegunCall begun = begin(services, name, args_json);
        auto* slow = std::get_if<SlowPart>(&begun);
        // A finished answer, including a refusal by a slow command, goes back as it is: there is
        // nothing left to wrap.
        if (!slow) return begun;
        // The slow part throws no more than the rest of the command does.
        return SlowPart(
            [name = std::string(name), part = std::move(*slow)](std::stop_token stop) mutable -> CommandResult {
                // `name` in here is the lambda's own string. The caller's view may no longer be
                // valid when the slow part runs, perhaps on another thread, and the error text
                // still needs it.
                try {
                    return part(std::move(stop));
                } catch (const std::exception& e) {
                    return std::unexpected(failed(name, e));
                } catch (...) {
                    return std::unexpected(failed(name));
                }
            });
    } catch (const std::exception& e) {
        return std::unexpected(failed(name, e));
    } catch (...) {
        return std::unexpected(failed(name));
    }
}

// Tells the slow commands by their `begin`, so a new slow entry in the table shows up here by
// itself.
std::vector<std::string_view> slow_command_names() {
    std::vector<std::string_view> names;
    for (const Command& command : kCommands) {
        if (command.begin) names.push_back(command.name);
    }
    return names;
}

// Runs a command to its end on the calling thread, slow part included, so the caller waits as long
// as the work takes.
CommandResult dispatch(const Services& services, std::string_view name, std::string_view args_json) {
    BegunCall begun = begin_call(services, name, args_json);
    // A default stop_token has no stop source behind it, so a stop is never requested through this
    // one.
    if (auto* slow = std::get_if<SlowPart>(&begun)) return (*slow)(std::stop_token());
    // `begun` is a local about to end, so its answer, possibly a long JSON text, is moved out
    // instead of copied.
    return std::move(std::get<CommandResult>(begun));
}

}  // namespace expenses
