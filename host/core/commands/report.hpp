#pragma once

// The report of a period for the accountant: its figures, and saving the page that shows it as a
// PDF file the user picks in the save dialog.

#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "db/statement.hpp"
#include "platform/desktop.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace expenses {

// The most expenses a report lists; its totals still cover every expense of the period. A
// year of a busy business fits; beyond that the page would take too long to lay out and print
// (10,000 rows: about 230 A4 pages, written in about 12 s in WebKitGTK's window).
inline constexpr std::size_t kReportRowLimit = 10000;

// A period of whole days, both ends included, as YYYY-MM-DD.
struct ReportPeriod {
    std::string from;
    std::string to;
};

// Checks both dates and their order; the error names the faulty one.
std::expected<ReportPeriod, std::string> report_period(std::string from, std::string to);

// `sql` prepared with the period's first day bound to ?1 and its last to ?2.
std::expected<Statement, std::string> period_statement(Connection& conn, std::string_view sql,
                                                       const ReportPeriod& period);

// The name the save dialog offers: "report-2026-03.pdf" for a calendar month,
// "report-2026-Q1.pdf" for a quarter, "report-2026.pdf" for a year, else
// "report-2026-01-05-to-2026-02-10.pdf".
std::string report_file_name(const ReportPeriod& period);

// The handlers, named as their commands.
namespace commands {

// Business name and currency, the period, count and total, totals by category (with share), by
// payment method and by month, the ten largest vendors, and the period's expenses in date order
// (at most `row_limit` of them, each with whether it has a receipt).
CommandResult report(DbState& db, const ReportPeriod& period, std::size_t row_limit = kReportRowLimit);
// Asks for a path (null when cancelled) and has the window print its page there on the paper
// of the user's locale; answers the path.
CommandResult save_report_pdf(const ReportPeriod& period, SaveDialog* dialog, PagePrinter* printer);

}  // namespace commands

}  // namespace expenses
