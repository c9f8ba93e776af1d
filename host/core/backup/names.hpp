#pragma once

// How a backup copy is named: `expenses-YYYY-MM-DD-HHMMSS.db` in the local time it was made, and
// `expenses-YYYY-MM-DD-HHMMSS-N.db` (N from 2) for a second copy made within the same second.
// Everything else in the backups folder is not ours, except our own temporaries, which never match
// the pattern (they start with a dot), so a copy still being written is never taken for a backup.

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace expenses {

// A wall-clock time in the user's time zone, to the second.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto operator<=>(const LocalTime&) const = default;

    // "YYYY-MM-DD HH:MM:SS"
    std::string text() const;
};

LocalTime local_time(std::chrono::system_clock::time_point when);
inline LocalTime local_time_now() { return local_time(std::chrono::system_clock::now()); }

struct BackupName {
    LocalTime time;
    int sequence = 1;  // 1 for the plain name, N for the "-N" suffix
    auto operator<=>(const BackupName&) const = default;

    std::string file_name() const;
};

// The name's parts when `file_name` is exactly one of our backup names with a real date and time.
std::optional<BackupName> parse_backup_name(std::string_view file_name);

// The prefix and suffix of a copy being written; the middle is random.
inline constexpr std::string_view kTemporaryPrefix = ".expenses-backup-";
inline constexpr std::string_view kTemporarySuffix = ".partial";
bool is_backup_temporary(std::string_view file_name);

}  // namespace expenses
