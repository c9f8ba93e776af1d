#pragma once

// Export of every expense to a CSV file the user picks in the save dialog, and the other CSV
// texts of the accountant's ZIP, all written by one CsvLine.

#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace expenses {

// One CSV line appended to `out`: fields separated by commas, quoted only when they must be (a
// comma, quote, LF or CR), numbers in their shortest plain form (12.5, 40, -0.05), CRLF at the end.
class CsvLine {
public:
    explicit CsvLine(std::string& out) : out_(out) {}
    void text(std::string_view value);
    void number(double value);
    void end();

private:
    std::string& out_;
    std::string number_;
    bool first_ = true;
};

// The export's file text and the name the save dialog offers for it (expenses_DATE.csv).
struct CsvExport {
    std::string default_name;
    std::string csv;
};

// Reads every expense into the export's text, for a caller holding the lock; the error is the
// first read failure's text.
std::expected<CsvExport, std::string> build_csv_export(Connection& conn);
// The export's columns and rows, with each expense's Original Amount, Original Currency and
// Exchange Rate after them (empty for an expense paid in the business's currency).
std::expected<std::string, std::string> build_detailed_export(Connection& conn);
// One line per tax line, in the export's order of expenses: Date, Vendor, Category, Rate, Net, Tax,
// Deductible Tax (as tax_report counts it, to the cent).
std::expected<std::string, std::string> build_tax_export(Connection& conn);

// The handlers, named as their commands.
namespace commands {

// Answers the written file's path, or null when no path was chosen (no dialog, cancelled).
CommandResult export_csv(DbState& db, SaveDialog* dialog);

}  // namespace commands

}  // namespace expenses
