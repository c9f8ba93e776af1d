#pragma once

// What the page's first picture shows of the list, so that a start draws it from a small answer
// and reads the whole list after: for the user's month, its expenses' count, its first rows in the
// list's order, its totals by category, and the totals of all time, of its year and of the six
// months up to it. Every figure adds its amounts in the list's order, as the page adds them.

#include "commands/dispatch.hpp"
#include "db/db_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace expenses {

class ExpenseList;

inline constexpr const char* kFirstViewMonth = "The month must be written YYYY-MM (1000-01 to 9999-12)";
inline constexpr const char* kFirstViewRows = "The number of rows must not be negative";

class FirstView {
public:
    // `month` is "YYYY-MM"; `rows` how many of its first rows the answer holds.
    static std::expected<FirstView, std::string> of(std::string_view month, std::int64_t rows);

    // One expense, in the list's order: its date text, its category as stored, its amount and
    // its row of the list's answer.
    void add(std::string_view date, std::string_view category, double amount, std::string_view row);

    // {"count":N,"rows":[...],"all":T,"year":T,"months":[T x 6, oldest first],
    //  "categories":[["name",T],...]}; the categories trimmed, an empty one "Uncategorized",
    // by total, largest first, equal totals in the order first met.
    std::string answer() const;

private:
    FirstView() = default;

    std::array<std::string, 6> months_;  // oldest first; the last is the user's month
    std::string year_;
    std::size_t rows_wanted_ = 0;
    std::size_t count_ = 0;
    std::string rows_;
    double all_ = 0;
    double year_total_ = 0;
    std::array<double, 6> month_totals_{};
    std::vector<std::pair<std::string, double>> categories_;
    std::unordered_map<std::string, std::size_t> category_at_;
};

namespace commands {

// The first view's figures for `month` from `list` when it holds the list, else read in order.
CommandResult first_view(DbState& db, ExpenseList* list, std::string_view month, std::int64_t rows);

}  // namespace commands

}  // namespace expenses
