/*
 * Builds the report of a period as one JSON text, and saves the page showing it as a PDF.
 * report_period is the gate: it passes only real dates in the right order, and the comparisons in
 * the queries count on that form. period_statement binds the two days for each period query;
 * report runs the queries one after another under a single hold of the database lock, appending
 * each result to the same string. The grouping queries share append_groups, so they must keep its
 * column order. Saving reads no expenses: it picks a path and hands it to the printer.
 */
#include "commands/report.hpp"

#include "text/column_json.hpp"
#include "platform/platform.hpp"
#include "db/statement.hpp"
#include "text/text_format.hpp"
#include "try.hpp"
#include "text/utf8.hpp"

#include <optional>

namespace expenses {

namespace {

// The period's expenses: ?1 the first day, ?2 the last. A date stored with more after the day
// (a time) still belongs to its day.
#define PERIOD_ROWS "FROM expenses WHERE expense_date >= ?1 AND expense_date < date(?2, '+1 day')"
// Surrounding white space of every kind, as the page's trim() removes it.
#define TRIMMED(col) "trim(" col ", char(32,9,10,11,12,13))"

// A null currency becomes USD, but the row with id 1 must exist: without it the whole report is an
// error.
constexpr std::string_view kBusinessSql = "SELECT name, coalesce(currency, 'USD') FROM business WHERE id=1";
// total() gives 0.0 over no rows, where sum() would give null, so an empty period still has
// figures. The end is compared with the day after: for 2026-03-31, a stored "2026-03-31 18:00"
// sorts below "2026-04-01" and is counted.
constexpr std::string_view kTotalsSql = "SELECT count(*), total(amount) " PERIOD_ROWS;
// A group's share of the period's total; 0 when the total is 0 (no expenses, or only zeros).
#define SHARE "coalesce(total(amount) / nullif((SELECT total(amount) " PERIOD_ROWS "), 0), 0)"
// Null and blank categories end in one group: nullif turns the trimmed '' into null, and coalesce
// names it. A category of 30 in a period of 120 gets the share 0.25. The name settles the order of
// equal totals.
constexpr std::string_view kCategorySql =
    "SELECT coalesce(nullif(" TRIMMED("category") ", ''), 'Uncategorized') AS name, count(*), total(amount) AS sum, "
    SHARE " " PERIOD_ROWS " GROUP BY name ORDER BY sum DESC, name";
constexpr std::string_view kPaymentSql =
    "SELECT coalesce(nullif(" TRIMMED("payment_method") ", ''), 'Not given') AS name, count(*), "
    "total(amount) AS sum, " SHARE " " PERIOD_ROWS " GROUP BY name ORDER BY sum DESC, name";
// The first seven characters of a date are its month, "2026-03-14" giving "2026-03", and their
// text order is the calendar's. A month without expenses gets no row.
constexpr std::string_view kMonthSql =
    "SELECT substr(expense_date, 1, 7) AS month, count(*), total(amount) " PERIOD_ROWS
    " GROUP BY month ORDER BY month";
// The largest ten; among equal totals the name decides, so the cut at ten is always the same.
constexpr std::string_view kVendorSql =
    "SELECT coalesce(nullif(" TRIMMED("vendor") ", ''), 'No vendor') AS name, count(*), total(amount) AS sum "
    PERIOD_ROWS " GROUP BY name ORDER BY sum DESC, name LIMIT 10";
// The id orders expenses of the same day, so the cut at ?3 does not wander between runs. EXISTS
// keeps one row per expense, where a join would repeat an expense with several receipts.
constexpr std::string_view kRowsSql =
    "SELECT id, expense_date, vendor, category, payment_method, amount, "
    "EXISTS (SELECT 1 FROM receipts WHERE receipts.expense_id = expenses.id) " PERIOD_ROWS
    " ORDER BY expense_date, id LIMIT ?3";

#undef SHARE
#undef TRIMMED
#undef PERIOD_ROWS

// 1900 divides by 100 but not by 400 and is no leap year; 2000 is one.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

struct Day {
    int year, month, day;
};

// Exactly YYYY-MM-DD, and a day the calendar has.
std::optional<Day> parse_day(std::string_view text) {
    // The length is settled first, so that every fixed position read below exists.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t len) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            // The -1 fails the range checks below, so signs and spaces are refused too: in
            // "2026-+3-01" the month becomes -1.
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const Day d{number(0, 4), number(5, 2), number(8, 2)};
    // The tests run left to right, so days_in_month is asked only about a month already in range.
    // 2026-02-29 is refused here and 2024-02-29 passes.
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month))
        return std::nullopt;
    return d;
}

std::string not_a_date(std::string_view which, std::string_view text) {
    // The refused text goes in as a JSON string, whose quotes show where it begins and ends even
    // when it is empty.
    std::string out = "The report's " + std::string(which) + " date is not a date as YYYY-MM-DD: ";
    append_json_string(out, text);
    return out;
}

// One group row: its name, count and total, and its share when the query has one.
std::expected<void, std::string> append_group(std::string& out, const Statement& st, std::string_view key,
                                              bool with_share) {
    TRY_VOID(put_text(out, "{\"" + std::string(key) + "\":", st, 0));
    TRY(count, st.id(1));
    out.append(",\"count\":").append(std::to_string(*count));
    TRY(total, st.amount(2));
    out.append(",\"total\":");
    append_json_number(out, *total);
    // Only for a query whose fourth column is the share; the month and vendor queries have three
    // columns and pass false.
    if (with_share) {
        TRY(share, st.amount(3));
        out.append(",\"share\":");
        append_json_number(out, *share);
    }
    out.push_back('}');
    return {};
}

// `"key":[rows...]` of a grouping query.
std::expected<void, std::string> append_groups(std::string& out, Connection& conn, std::string_view sql,
                                               const ReportPeriod& period, std::string_view list_key,
                                               std::string_view name_key, bool with_share) {
    TRY(st, period_statement(conn, sql, period));
    out.append(",\"").append(list_key).append("\":[");
    // With no rows the loop ends at its first step and leaves an empty list.
    for (bool first = true;; first = false) {
        TRY(row, st->step());
        if (!*row) break;
        if (!first) out.push_back(',');
        TRY_VOID(append_group(out, *st, name_key, with_share));
    }
    out.push_back(']');
    return {};
}

std::expected<void, std::string> append_row(std::string& out, const Statement& st) {
    TRY(id, st.id(0));
    out.append("{\"id\":").append(std::to_string(*id));
    TRY_VOID(put_text(out, ",\"expense_date\":", st, 1));
    TRY_VOID(put_text(out, ",\"vendor\":", st, 2));
    TRY_VOID(put_text(out, ",\"category\":", st, 3));
    TRY_VOID(put_text(out, ",\"payment_method\":", st, 4));
    TRY(amount, st.amount(5));
    out.append(",\"amount\":");
    append_json_number(out, *amount);
    TRY(receipt, st.id(6));
    // EXISTS arrives as 1 or 0 and becomes a JSON boolean; this also closes the object.
    out.append(*receipt ? ",\"has_receipt\":true}" : ",\"has_receipt\":false}");
    return {};
}

}  // namespace

// Any further parameter, such as the ?3 of kRowsSql, is left for the caller to bind before the
// first step.
std::expected<Statement, std::string> period_statement(Connection& conn, std::string_view sql,
                                                       const ReportPeriod& period) {
    TRY(st, Statement::prepare(conn.get(), sql));
    TRY_VOID(st->bind_text(1, period.from));
    TRY_VOID(st->bind_text(2, period.to));
    return std::move(*st);
}

std::expected<ReportPeriod, std::string> report_period(std::string from, std::string to) {
    if (!parse_day(from)) return std::unexpected(not_a_date("start", from));
    if (!parse_day(to)) return std::unexpected(not_a_date("end", to));
    // Text order is date order here only because both dates have just been proven to be
    // YYYY-MM-DD. Equal dates pass, as a period of one day.
    if (to < from) return std::unexpected("The report's period ends before it starts: " + from + " to " + to);
    return ReportPeriod{std::move(from), std::move(to)};
}

std::string report_file_name(const ReportPeriod& period) {
    const auto a = parse_day(period.from);
    const auto b = parse_day(period.to);
    // Only whole months within one year get a short name. 2026-02-01 to 2026-02-28 qualifies;
    // ending on the 27th, it gets both dates in its name.
    if (a && b && a->year == b->year && a->day == 1 && b->day == days_in_month(b->year, b->month)) {
        const std::string year = std::to_string(a->year);
        if (a->month == 1 && b->month == 12) return "report-" + year + ".pdf";
        if (a->month == b->month) return "report-" + period.from.substr(0, 7) + ".pdf";
        // Quarters begin in months 1, 4, 7 and 10, which leave 1 when divided by 3. April to June
        // gives 4 / 3 + 1 = 2, so Q2; February to April fails the first test and gets both dates.
        if (a->month % 3 == 1 && b->month == a->month + 2)
            return "report-" + year + "-Q" + std::to_string(a->month / 3 + 1) + ".pdf";
    }
    if (period.from == period.to) return "report-" + period.from + ".pdf";
    return "report-" + period.from + "-to-" + period.to + ".pdf";
}

CommandResult commands::report(DbState& db, const ReportPeriod& period, std::size_t row_limit) {
    // One lock spans all the queries, so another call cannot add an expense between them and leave
    // the totals and groups disagreeing.
    return db.with_lock([&](Connection& conn) -> CommandResult {
        std::string out = "{\"business\":";
        {
            // The block ends this statement before the next query and frees the names `st` and
            // `row` for reuse.
            TRY(st, Statement::prepare(conn.get(), kBusinessSql));
            TRY(row, st->step());
            if (!*row) return std::unexpected(std::string(kNoRows));
            TRY_VOID(put_text(out, "{\"name\":", *st, 0));
            TRY_VOID(put_text(out, ",\"currency\":", *st, 1));
            out.push_back('}');
        }
        out.append(",\"from\":");
        append_json_string(out, period.from);
        out.append(",\"to\":");
        append_json_string(out, period.to);
        {
            TRY(st, period_statement(conn, kTotalsSql, period));
            TRY(row, st->step());
            if (!*row) return std::unexpected(std::string(kNoRows));
            TRY(count, st->id(0));
            TRY(total, st->amount(1));
            out.append(",\"count\":").append(std::to_string(*count)).append(",\"total\":");
            append_json_number(out, *total);
        }
        TRY_VOID(append_groups(out, conn, kCategorySql, period, "categories", "name", true));
        TRY_VOID(append_groups(out, conn, kPaymentSql, period, "payment_methods", "name", true));
        TRY_VOID(append_groups(out, conn, kMonthSql, period, "months", "month", false));
        TRY_VOID(append_groups(out, conn, kVendorSql, period, "vendors", "name", false));
        // The limit is told along with the list, while the count above ignores it: 12,000 expenses
        // under a limit of 10,000 give a count of 12000 and 10,000 rows.
        out.append(",\"row_limit\":").append(std::to_string(row_limit)).append(",\"expenses\":[");
        TRY(st, period_statement(conn, kRowsSql, period));
        TRY_VOID(st->bind_int64(3, static_cast<std::int64_t>(row_limit)));
        for (bool first = true;; first = false) {
            TRY(row, st->step());
            if (!*row) break;
            if (!first) out.push_back(',');
            TRY_VOID(append_row(out, *st));
        }
        out.append("]}");
        return out;
    });
}

CommandResult commands::save_report_pdf(const ReportPeriod& period, SaveDialog* dialog, PagePrinter* printer) {
    // Said before the dialog: a path the program cannot print to is not worth asking for.
    if (!printer) return std::unexpected(std::string(kPdfNeedsWindow));
    std::optional<std::string> path = dialog ? dialog->choose_save_path(report_file_name(period), kPdfFileType) : std::nullopt;
    // A missing dialog, a cancelled one and an empty path all answer null, and nothing is printed.
    if (!path || path->empty()) return "null";
    TRY_VOID(printer->print_to_pdf(*path, paper_size_for_locale(paper_locale())));
    std::string out;
    // The printer was given the path as picked; only the answer goes through utf8_lossy, as JSON
    // text has to be UTF-8.
    append_json_string(out, utf8_lossy(*path));
    return out;
}

}  // namespace expenses
