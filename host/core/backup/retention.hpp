#pragma once

// Which backup copies to keep. Counted over the days, weeks and months that have copies, not
// over the calendar, so a program left unused for a while still keeps its older history:
//  - the newest copy of each of the 7 newest days that have a copy,
//  - the newest copy of each of the 4 newest ISO weeks (Monday to Sunday) that have a copy,
//  - the newest copy of each of the 12 newest months that have a copy.
// A copy may be kept for more than one reason; every other copy goes. The newest copy of all is
// always kept (it is its day's newest).

#include "backup/names.hpp"

#include <vector>

namespace expenses {

inline constexpr int kKeepDaily = 7;
inline constexpr int kKeepWeekly = 4;
inline constexpr int kKeepMonthly = 12;

// The copies among `copies` that the rule above removes, newest first.
std::vector<BackupName> backups_to_remove(std::vector<BackupName> copies);

// The ISO 8601 week of a date: its week-numbering year and week (1 to 53).
struct IsoWeek {
    int year;
    int week;
    auto operator<=>(const IsoWeek&) const = default;
};
IsoWeek iso_week(int year, int month, int day);

}  // namespace expenses
