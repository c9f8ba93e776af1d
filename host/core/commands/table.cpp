#include "commands/dispatch.hpp"

#include "commands/about.hpp"
#include "commands/args.hpp"
#include "commands/backups.hpp"
#include "commands/business.hpp"
#include "commands/export.hpp"
#include "commands/first_view.hpp"
#include "commands/expenses.hpp"
#include "commands/imports.hpp"
#include "commands/links.hpp"
#include "commands/receipts.hpp"
#include "commands/report.hpp"
#include "commands/tax.hpp"
#include "commands/tax_presets.hpp"
#include "commands/receipt_files.hpp"
#include "commands/scan.hpp"
#include "try.hpp"

#include <exception>
#include <optional>

namespace expenses {

namespace {

// One command: its name, whether it needs the database (checked before its arguments are
// read), and how its arguments are decoded and handed to its handler with what that needs.
struct Command {
    enum class Needs { nothing, database };
    std::string_view name;
    Needs needs;
    CommandResult (*run)(const Services& s, const ArgReader& args);
};

using enum Command::Needs;

// The `from` and `to` of a report's period, both checked.
std::expected<ReportPeriod, std::string> period_arg(const ArgReader& args) {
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
    // commands/business.cpp
    {"get_business", database, [](const Services& s, const ArgReader&) { return commands::get_business(*s.db); }},
    {"save_business", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(business, args.business("business"));
         return commands::save_business(*s.db, *business);
     }},
    // commands/export.cpp
    {"export_csv", database, [](const Services& s, const ArgReader&) { return commands::export_csv(*s.db, s.desktop.save_dialog); }},
    // commands/backups.cpp
    {"create_backup", database, [](const Services& s, const ArgReader&) { return commands::create_backup(*s.db); }},
    {"list_backups", database, [](const Services& s, const ArgReader&) { return commands::list_backups(*s.db); }},
    {"restore_backup", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(name, args.text("name"));
         return commands::restore_backup(*s.db, *name);
     }},
    {"backup_status", nothing, [](const Services& s, const ArgReader&) { return commands::backup_status(s.daily_backup); }},
    // commands/imports.cpp
    {"preview_import", database,
     [](const Services& s, const ArgReader& args) {
         return commands::preview_import(*s.db, s.desktop.open_dialog, s.import_source, args);
     }},
    {"import_expenses", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(list, args.expense_list("expenses"));
         TRY(object, args.object("ids"));
         TRY(ids, import_ids_from_json(**object, list->size()));
         return commands::import_expenses(*s.db, *list, *ids, s.import_source ? s.import_source->last_layout() : std::nullopt);
     }},
    // commands/receipts.cpp
    {"add_receipt", database,
     [](const Services& s, const ArgReader& args) { return commands::add_receipt(*s.db, s.desktop.open_dialog, args); }},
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
    // commands/scan.cpp: reads a file and stores nothing, so it needs no database (and holds no lock)
    {"scan_receipt", nothing,
     [](const Services& s, const ArgReader& args) { return commands::scan_receipt(s.desktop.open_dialog, args); }},
    // commands/report.cpp
    {"report", database,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(period, period_arg(args));
         return commands::report(*s.db, *period);
     }},
    {"save_report_pdf", nothing,
     [](const Services& s, const ArgReader& args) -> CommandResult {
         TRY(period, period_arg(args));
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

const Command* find_command(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

CommandResult run(const Services& services, std::string_view name, std::string_view args_json) {
    const Command* command = find_command(name);
    if (!command) return std::unexpected("Command " + std::string(name) + " not found");
    if (command->needs == database && !services.db)
        return std::unexpected(std::string("the expense database is not open"));
    return command->run(services, ArgReader(name, args_json));
}

}  // namespace

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const Command& command : kCommands) names.push_back(command.name);
    return names;
}

CommandResult dispatch(const Services& services, std::string_view name, std::string_view args_json) {
    try {
        return run(services, name, args_json);
    } catch (const std::exception& e) {
        return std::unexpected("command " + std::string(name) + " failed: " + e.what());
    } catch (...) {
        return std::unexpected("command " + std::string(name) + " failed");
    }
}

}  // namespace expenses
