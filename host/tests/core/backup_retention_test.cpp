// Backup names and which copies the retention rule keeps.
#include "backup/names.hpp"
#include "backup/retention.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using expenses::BackupName;
using expenses::LocalTime;

TEST(BackupNames, ParsesOnlyOurNamesWithARealDateAndTime) {
    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {"expenses-2026-12-17-134502.db", true},
        {"expenses-2024-02-29-235959.db", true},   // a leap day
        {"expenses-2026-12-17-134502-2.db", true}, // second copy within one second
        {"expenses-2026-12-17-134502-13.db", true},
        {"expenses-2026-12-17-134502-1.db", false},   // the first copy has no suffix
        {"expenses-2026-12-17-134502-02.db", false},  // one spelling per name
        {"expenses-2026-12-17-134502-.db", false},
        {"expenses-2025-02-29-120000.db", false},     // no such day
        {"expenses-2026-13-01-120000.db", false},
        {"expenses-2026-12-17-240000.db", false},
        {"expenses-2026-12-17-126000.db", false},
        {"expenses-2026-12-17-1345.db", false},
        {"expenses-2026-12-17-134502.db.partial", false},
        {"expenses-2026-12-17-134502.DB", false},
        {"Expenses-2026-12-17-134502.db", false},
        {"expenses-2026-12-17-13450x.db", false},
        {"expenses-+026-12-17-134502.db", false},
        {"expenses.db", false},
        {".expenses-backup-0123456789abcdef.partial", false},
        {"../expenses-2026-12-17-134502.db", false},
    };
    for (const auto& c : cases) {
        const auto parsed = expenses::parse_backup_name(c.name);
        EXPECT_EQ(parsed.has_value(), c.ours) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->file_name(), c.name) << "written back differently";
        }
    }
    EXPECT_EQ(expenses::parse_backup_name("expenses-2026-12-17-134502-2.db"),
              (BackupName{{2026, 12, 17, 13, 45, 2}, 2}));
    EXPECT_EQ((BackupName{{987, 1, 2, 3, 4, 5}, 1}).file_name(), "expenses-0987-01-02-030405.db");
    EXPECT_EQ((LocalTime{2026, 1, 2, 3, 4, 5}).text(), "2026-01-02 03:04:05");
    EXPECT_TRUE(expenses::is_backup_temporary(".expenses-backup-0123456789abcdef.partial"));
    EXPECT_FALSE(expenses::is_backup_temporary(".expenses-backup-.partial"));
}

TEST(BackupNames, IsoWeeksBelongToTheYearOfTheirThursday) {
    struct Case {
        int y, m, d;
        expenses::IsoWeek week;
    };
    const Case cases[] = {
        {2021, 1, 3, {2020, 53}},   // a Sunday in the last week of 2020
        {2021, 1, 4, {2021, 1}},    // the Monday after
        {2024, 12, 30, {2025, 1}},  // a Monday whose Thursday is in 2025
        {2026, 12, 31, {2026, 53}},
        {2026, 12, 17, {2026, 51}},
        {2027, 1, 1, {2026, 53}},
        {2023, 1, 1, {2022, 52}},
    };
    for (const auto& c : cases) EXPECT_EQ(expenses::iso_week(c.y, c.m, c.d), c.week) << c.y << "-" << c.m << "-" << c.d;
}

// A copy at noon of the day `offset` days after `from`.
BackupName day_copy(std::chrono::year_month_day from, int offset, int hour = 12, int sequence = 1) {
    const std::chrono::year_month_day d{std::chrono::sys_days(from) + std::chrono::days(offset)};
    return {{static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
             static_cast<int>(static_cast<unsigned>(d.day())), hour, 0, 0},
            sequence};
}

std::vector<std::string> names(std::vector<BackupName> copies) {
    std::vector<std::string> out;
    for (const auto& c : copies) out.push_back(c.file_name());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BackupRetention, KeepsSevenDaysFourWeeksAndTwelveMonthsOfCopies) {
    using namespace std::chrono;
    constexpr year_month_day oct19 = 2026y / October / 19;
    struct Case {
        const char* name;
        std::vector<BackupName> copies;
        std::vector<BackupName> kept;
    };
    std::vector<Case> cases;

    // One copy a day from 19 October to Thursday 17 December 2026.
    Case daily{"sixty_days_of_daily_copies", {}, {}};
    for (int i = 0; i < 60; ++i) daily.copies.push_back(day_copy(oct19, i));
    for (int i = 53; i < 60; ++i) daily.kept.push_back(day_copy(oct19, i));  // 11 to 17 December
    daily.kept.push_back(day_copy(oct19, 48));  // Sunday 6 December: the week before
    daily.kept.push_back(day_copy(oct19, 41));  // Sunday 29 November: the week before that
    daily.kept.push_back(day_copy(oct19, 42));  // 30 November: November's newest
    daily.kept.push_back(day_copy(oct19, 12));  // 31 October: October's newest
    cases.push_back(daily);

    // Several copies in a day: only the day's newest counts, "-2" newer than the plain name.
    cases.push_back({"several_copies_a_day",
                     {day_copy(oct19, 0, 9), day_copy(oct19, 0, 18), day_copy(oct19, 0, 18, 2), day_copy(oct19, 1, 8),
                      day_copy(oct19, 1, 7)},
                     {day_copy(oct19, 0, 18, 2), day_copy(oct19, 1, 8)}});

    // A copy on the first of each month for twenty months: gaps do not use up the periods.
    Case monthly{"twenty_months_with_gaps", {}, {}};
    for (int i = 0; i < 20; ++i) {
        const auto first = year_month_day{2025y / January / 1} + months(i);
        monthly.copies.push_back(day_copy(first, 0));
        if (i >= 8) monthly.kept.push_back(day_copy(first, 0));
    }
    cases.push_back(monthly);

    cases.push_back({"one_copy", {day_copy(oct19, 0)}, {day_copy(oct19, 0)}});
    cases.push_back({"none", {}, {}});

    // Sunday 3 January 2021 is in the same ISO week as the last days of 2020, not a week of its own.
    cases.push_back({"iso_week_across_new_year",
                     {day_copy(2020y / December / 24, 0), day_copy(2020y / December / 26, 0),
                      day_copy(2021y / January / 3, 0), day_copy(2020y / December / 28, 0),
                      day_copy(2020y / December / 29, 0), day_copy(2020y / December / 30, 0),
                      day_copy(2020y / December / 31, 0), day_copy(2021y / January / 1, 0),
                      day_copy(2021y / January / 2, 0), day_copy(2020y / December / 10, 0),
                      day_copy(2020y / December / 9, 0), day_copy(2020y / November / 30, 0),
                      day_copy(2020y / November / 29, 0)},
                     {day_copy(2021y / January / 3, 0), day_copy(2021y / January / 2, 0),
                      day_copy(2021y / January / 1, 0), day_copy(2020y / December / 31, 0),
                      day_copy(2020y / December / 30, 0), day_copy(2020y / December / 29, 0),
                      day_copy(2020y / December / 28, 0),
                      day_copy(2020y / December / 26, 0),   // week 52
                      day_copy(2020y / December / 10, 0),   // week 50
                      day_copy(2020y / November / 30, 0),   // week 49 and November's newest
                      }});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BackupName> expected_removed;
        for (const auto& copy : c.copies)
            if (std::find(c.kept.begin(), c.kept.end(), copy) == c.kept.end()) expected_removed.push_back(copy);
        const auto removed = expenses::backups_to_remove(c.copies);
        EXPECT_EQ(names(removed), names(expected_removed));
        EXPECT_TRUE(std::is_sorted(removed.begin(), removed.end(), std::greater<>())) << "not newest first";
    }
}

}  // namespace
