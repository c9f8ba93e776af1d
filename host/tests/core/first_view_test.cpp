// first_view: what the page's first picture shows of the list. Its rows are the list's own for
// the month, its figures those the page adds from the whole list (in the list's order), the kept
// list and a plain read answer alike, and every refusal is its exact text.
#include "commands/first_view.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::ordered_json;

class FirstViewTest : public test::CoreTest {
protected:
    std::string args(const std::string& month, int rows) {
        return ordered_json{{"month", month}, {"rows", rows}}.dump();
    }
    // The answer without the kept list: read from the file in the list's order.
    std::string read(const std::string& month, int rows) {
        auto r = expenses::commands::first_view(*db_, nullptr, month, rows);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
        return r ? *r : std::string();
    }
};

// Rows of December 2026 in the list's order (date, then id, newest first), cut at `rows`; the
// categories trimmed and merged, an empty or blank one "Uncategorized", largest first, a tie in
// the order first met; the six months back across the year's turn; the year and all time.
TEST_F(FirstViewTest, FiguresAreThoseOfTheWholeListForTheMonth) {
    save({{"expense_date", "2026-12-05"}, {"category", " Food "}, {"vendor", "A"}, {"amount", 0.1}});
    save({{"expense_date", "2026-12-05"}, {"category", "Food"}, {"vendor", "B"}, {"amount", 0.2}});
    save({{"expense_date", "2026-12-20"}, {"category", "Rent"}, {"vendor", "C"}, {"amount", 0.3}});
    save({{"expense_date", "2026-12-03"}, {"category", " \t"}, {"vendor", "D"}, {"amount", 2}});
    save({{"expense_date", "2026-12-02"}, {"category", "Fuel"}, {"vendor", "E"}, {"amount", 4}});
    save({{"expense_date", "2026-06-30"}, {"category", "Fuel"}, {"amount", 7}});  // before the six months
    save({{"expense_date", "2026-08-01"}, {"category", "Fuel"}, {"amount", 8}});
    save({{"expense_date", "2026-01-15x"}, {"category", "Fuel"}, {"amount", 1}});  // a text, still of 2026-01
    save({{"expense_date", "2025-12-31"}, {"category", "Fuel"}, {"amount", 100}});
    save({{"expense_date", "2026-12"}, {"category", ""}, {"amount", 2}});  // the month alone
    const ordered_json answer = ok_json("first_view", args("2026-12", 3));

    EXPECT_EQ(answer["count"], 6);
    std::vector<std::string> vendors;
    for (const auto& row : answer["rows"]) vendors.push_back(row["vendor"]);
    EXPECT_EQ(vendors, (std::vector<std::string>{"C", "B", "A"})) << "list order: 12-20, then 12-05 by id";
    const ordered_json list = ok_json("list_expenses");
    EXPECT_EQ(answer["rows"][0], list[0]) << "a row is the list's row";
    EXPECT_EQ(answer["categories"],
              ordered_json::parse(R"([["Uncategorized",4],["Fuel",4],["Food",0.30000000000000004],["Rent",0.3]])"))
        << "equal totals keep the order first met (not the names'); Food adds 0.2 then 0.1 as the list has them";
    EXPECT_EQ(answer["months"], ordered_json::parse("[0,8,0,0,0,8.6]"));
    EXPECT_EQ(answer["year"], 24.6);
    EXPECT_EQ(answer["all"], 124.6);
    EXPECT_EQ(test::keys_of(answer),
              (std::vector<std::string>{"count", "rows", "all", "year", "months", "categories"}));
    EXPECT_EQ(read("2026-12", 3), answer.dump()) << "a read without the kept list answers the same";
}

// The month and the rows asked: the six months reach back over a year's turn, rows beyond the
// month's count are not an error, and an empty file answers zeros.
TEST_F(FirstViewTest, MonthsBackRowsAndAnEmptyFile) {
    EXPECT_EQ(ok("first_view", args("2026-12", 40)),
              R"({"count":0,"rows":[],"all":0,"year":0,"months":[0,0,0,0,0,0],"categories":[]})");
    save({{"expense_date", "2025-10-09"}, {"amount", 1}});
    save({{"expense_date", "2026-03-01"}, {"amount", 2}});
    const struct {
        const char* month;
        int rows;
        const char* months;
        int count;
        std::size_t rows_answered;
    } cases[] = {
        {"2026-03", 40, "[1,0,0,0,0,2]", 1, 1}, {"2026-03", 0, "[1,0,0,0,0,2]", 1, 0},
        {"2026-02", 1, "[0,1,0,0,0,0]", 0, 0},  {"2025-10", 5, "[0,0,0,0,0,1]", 1, 1},
        {"2026-04", 5, "[0,0,0,0,2,0]", 0, 0},  {"2026-09", 5, "[0,0,0,0,0,0]", 0, 0},
    };
    for (const auto& c : cases) {
        const ordered_json answer = ok_json("first_view", args(c.month, c.rows));
        EXPECT_EQ(answer["months"], ordered_json::parse(c.months)) << c.month;
        EXPECT_EQ(answer["count"], c.count) << c.month;
        EXPECT_EQ(answer["rows"].size(), c.rows_answered) << c.month << " " << c.rows;
        EXPECT_EQ(read(c.month, c.rows), answer.dump()) << c.month;
    }
}

// Kept-list changes reach the next answer: a save, a delete, and a write by another program.
TEST_F(FirstViewTest, FollowsTheListThroughChanges) {
    const std::int64_t id = save({{"expense_date", "2026-12-05"}, {"vendor", "A"}, {"amount", 5}});
    EXPECT_EQ(ok_json("first_view", args("2026-12", 5))["count"], 1);
    save({{"expense_date", "2026-12-06"}, {"vendor", "B"}, {"amount", 1}});
    EXPECT_EQ(ok_json("first_view", args("2026-12", 5))["rows"][0]["vendor"], "B");
    ok("delete_expense", ordered_json{{"id", id}}.dump());
    raw().exec(
        "INSERT INTO expenses (expense_date,category,vendor,amount,payment_method,notes) "
        "VALUES ('2026-12-07','','Other program',3,'','')");
    const ordered_json answer = ok_json("first_view", args("2026-12", 5));
    EXPECT_EQ(answer["count"], 2);
    EXPECT_EQ(answer["all"], 4);
    EXPECT_EQ(answer["rows"][0]["vendor"], "Other program");
}

TEST_F(FirstViewTest, RefusalsByTheirText) {
    const std::string bad_month = expenses::kFirstViewMonth;
    const struct {
        const char* args;
        std::string error;
    } cases[] = {
        {R"({"month":"2026-13","rows":5})", bad_month},
        {R"({"month":"2026-00","rows":5})", bad_month},
        {R"({"month":"0999-12","rows":5})", bad_month},
        {R"({"month":"2026-1","rows":5})", bad_month},
        {R"({"month":"2026/12","rows":5})", bad_month},
        {R"({"month":"2026-12-01","rows":5})", bad_month},
        {R"({"month":"２０２６-12","rows":5})", bad_month},
        {R"({"month":"2026-12","rows":-1})", expenses::kFirstViewRows},
        {R"({"rows":5})",
         "invalid args `month` for command `first_view`: command first_view missing required key month"},
        {R"({"month":"2026-12"})",
         "invalid args `rows` for command `first_view`: command first_view missing required key rows"},
    };
    for (const auto& c : cases) EXPECT_EQ(err("first_view", c.args), c.error) << c.args;
    EXPECT_EQ(bad_month, "The month must be written YYYY-MM (1000-01 to 9999-12)");
    EXPECT_EQ(std::string(expenses::kFirstViewRows), "The number of rows must not be negative");
}

}  // namespace
