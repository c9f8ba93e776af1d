/*
 * Sums up one month of expenses for the page's first picture: the constructor function checks the
 * request and builds the date prefixes, add() takes the expenses one by one, and answer() writes
 * the totals as JSON. The command fills the view from the ExpenseList when that holds the list,
 * and otherwise from an ordered query under the database lock. Both ways end in the same answer().
 * The order of the add() calls matters, since it decides which rows are kept and how equal
 * categories are placed.
 */
#include "commands/first_view.hpp"

#include "commands/expense_list.hpp"
#include "commands/expenses.hpp"
#include "db/statement.hpp"
#include "text/text_format.hpp"
#include "text/utf8.hpp"
#include "try.hpp"

#include <algorithm>
#include <cmath>

namespace expenses {

namespace {

// The columns are read by number below (1 date, 2 category, 4 amount) and the whole row goes to
// append_list_row, so their order is fixed. The id settles the order of expenses on one date.
constexpr std::string_view kOrderedSql =
    "SELECT id,expense_date,category,vendor,amount,payment_method\n"
    "       FROM expenses ORDER BY expense_date DESC, id DESC";

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string month_key(int year, int month) {
    return std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month);
}

}  // namespace

std::expected<FirstView, std::string> FirstView::of(std::string_view month, std::int64_t rows) {
    // The length is tested first, so the indexing and substr() stay in range. The digit tests keep
    // signs and blanks away from std::stoi, which then cannot throw.
    if (month.size() != 7 || month[4] != '-' || !digits(month.substr(0, 4)) || !digits(month.substr(5)) ||
        month[0] == '0')
        return std::unexpected(std::string(kFirstViewMonth));
    const int year = std::stoi(std::string(month.substr(0, 4)));
    const int number = std::stoi(std::string(month.substr(5)));
    if (number < 1 || number > 12) return std::unexpected(std::string(kFirstViewMonth));
    if (rows < 0) return std::unexpected(std::string(kFirstViewRows));
    FirstView view;
    for (int back = 5; back >= 0; --back) {
        // Months are counted from year 0, so going back crosses a year by itself. For 2024-03 and
        // back = 5 the index is 24285, which gives year 2023 and month 10: "2023-10" is stored
        // first and "2024-03" last.
        const int index = year * 12 + (number - 1) - back;
        view.months_[static_cast<std::size_t>(5 - back)] = month_key(index / 12, index % 12 + 1);
    }
    view.year_ = std::string(month.substr(0, 4));
    view.rows_wanted_ = static_cast<std::size_t>(rows);
    return view;
}

void FirstView::add(std::string_view date, std::string_view category, double amount, std::string_view row) {
    // The list writes a non-finite amount as null, which the page counts as 0.
    if (!std::isfinite(amount)) amount = 0;
    all_ += amount;
    if (date.starts_with(year_)) year_total_ += amount;
    for (std::size_t i = 0; i < months_.size(); ++i)
        if (date.starts_with(months_[i])) month_totals_[i] += amount;
    if (!date.starts_with(months_.back())) return;
    if (count_ < rows_wanted_) {
        if (count_ > 0) rows_.push_back(',');
        rows_.append(row);
    }
    // Counted even when the row was not kept: with 2 rows wanted and 5 expenses in the month, the
    // answer holds 2 rows and a count of 5.
    ++count_;
    std::string key(trim_white_space(category));
    if (key.empty()) key = "Uncategorized";
    // The map gives a category's place in categories_, which keeps the order first met. A new name
    // gets the current size as its place, so the push must follow at once.
    const auto [at, added] = category_at_.try_emplace(key, categories_.size());
    if (added) categories_.emplace_back(std::move(key), 0.0);
    categories_[at->second].second += amount;
}

std::string FirstView::answer() const {
    std::vector<std::pair<std::string, double>> cats = categories_;
    std::stable_sort(cats.begin(), cats.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out = "{\"count\":" + std::to_string(count_) + ",\"rows\":[";
    out.append(rows_).append("],\"all\":");
    append_json_number(out, all_);
    out.append(",\"year\":");
    append_json_number(out, year_total_);
    out.append(",\"months\":[");
    for (std::size_t i = 0; i < month_totals_.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_number(out, month_totals_[i]);
    }
    out.append("],\"categories\":[");
    for (std::size_t i = 0; i < cats.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.push_back('[');
        append_json_string(out, cats[i].first);
        out.push_back(',');
        append_json_number(out, cats[i].second);
        out.push_back(']');
    }
    out.append("]}");
    return out;
}

CommandResult commands::first_view(DbState& db, ExpenseList* list, std::string_view month, std::int64_t rows) {
    TRY(view, FirstView::of(month, rows));
    if (list) {
        // When the list is not held, the query below adds to this same view, so add_to must not
        // have added anything by then, or expenses would count twice.
        TRY(held, list->add_to(db, *view));
        if (*held) return view->answer();
    }
    return db.with_lock([&view](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), kOrderedSql));
        std::string row;
        for (;;) {
            TRY(more, st->step());
            if (!*more) break;
            row.clear();
            TRY_VOID(append_list_row(row, *st));
            TRY(date, st->text(1));
            TRY(category, st->text(2));
            TRY(amount, st->amount(4));
            view->add(*date, *category, *amount, row);
        }
        return view->answer();
    });
}

}  // namespace expenses
