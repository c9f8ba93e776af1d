/*
 * Works out which backups may go by marking those to keep in three passes, per day, ISO week and
 * month, over one list sorted newest first. The passes share their marks, so a copy survives if
 * any one of them keeps it.
 */
#include "backup/retention.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <tuple>
#include <utility>

namespace expenses {

IsoWeek iso_week(int year, int month, int day) {
    using namespace std::chrono;
    const sys_days date{year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                       std::chrono::day(static_cast<unsigned>(day))}};
    // A week belongs to the year that holds its Thursday.
    const sys_days thursday = date - days(static_cast<int>(std::chrono::weekday(date).iso_encoding()) - 4);
    // Monday 2024-12-30 has encoding 1, so its Thursday is three days later, 2025-01-02: one day
    // after 1 January, and 1 / 7 + 1 gives week 1 of 2025.
    const year_month_day t{thursday};
    const sys_days first_day{t.year() / January / 1};
    return {static_cast<int>(t.year()), static_cast<int>((thursday - first_day).count() / 7 + 1)};
}

std::vector<BackupName> backups_to_remove(std::vector<BackupName> copies) {
    // Compares time, then sequence, so a "-2" copy counts as newer than the plain one of that
    // second.
    std::sort(copies.begin(), copies.end(), std::greater<>());
    std::vector<bool> keep(copies.size(), false);

    // Walking newest first, the first copy seen in a period is that period's newest.
    auto keep_newest_per = [&](auto period_of, int periods) {
        std::set<decltype(period_of(copies.front()))> seen;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (seen.contains(period_of(copies[i]))) continue;
            // Tested after the seen check, and the list is sorted, so everything from here on
            // belongs to older periods.
            if (static_cast<int>(seen.size()) == periods) break;
            seen.insert(period_of(copies[i]));
            keep[i] = true;
        }
    };
    if (copies.empty()) return {};
    keep_newest_per([](const BackupName& b) { return std::tuple(b.time.year, b.time.month, b.time.day); }, kKeepDaily);
    keep_newest_per([](const BackupName& b) { return iso_week(b.time.year, b.time.month, b.time.day); }, kKeepWeekly);
    keep_newest_per([](const BackupName& b) { return std::pair(b.time.year, b.time.month); }, kKeepMonthly);

    std::vector<BackupName> remove;
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (!keep[i]) remove.push_back(copies[i]);
    return remove;
}

}  // namespace expenses
