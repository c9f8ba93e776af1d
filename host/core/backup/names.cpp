/*
 * Turns a backup's time and sequence number into its file name and back. Parsing accepts just the
 * spelling that file_name writes, with a date and time that can exist, so a parsed name can be
 * rebuilt exactly and other files in the folder are left out.
 */
#include "backup/names.hpp"

#include <ctime>

namespace expenses {

namespace {

// Pads with zeros but never cuts: 7 in width 2 gives "07", while 12345 in width 4 keeps its five
// digits.
void put(std::string& out, int value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

// Exactly `width` ASCII digits at `pos`.
std::optional<int> digits_at(std::string_view text, std::size_t pos, std::size_t width) {
    // Checked first, so the loop cannot read past the end of the text.
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

constexpr std::string_view kPrefix = "expenses-";
constexpr std::string_view kExtension = ".db";

}  // namespace

std::string LocalTime::text() const {
    std::string out;
    put(out, year, 4), out += '-', put(out, month, 2), out += '-', put(out, day, 2), out += ' ';
    put(out, hour, 2), out += ':', put(out, minute, 2), out += ':', put(out, second, 2);
    return out;
}

LocalTime local_time(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &t);
#else
    ::localtime_r(&t, &tm);
#endif
    // The C library counts years from 1900 and months from 0, so 125 and 2 become 2025 and 3.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string BackupName::file_name() const {
    std::string out(kPrefix);
    put(out, time.year, 4), out += '-', put(out, time.month, 2), out += '-', put(out, time.day, 2), out += '-';
    put(out, time.hour, 2), put(out, time.minute, 2), put(out, time.second, 2);
    // Sequence 1 is the plain name; writing "-1" would give a name the parser refuses.
    if (sequence > 1) out += '-' + std::to_string(sequence);
    out += kExtension;
    return out;
}

std::optional<BackupName> parse_backup_name(std::string_view name) {
    // expenses-YYYY-MM-DD-HHMMSS[-N].db
    if (!name.starts_with(kPrefix) || !name.ends_with(kExtension)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    name.remove_suffix(kExtension.size());
    // "YYYY-MM-DD-HHMMSS" is 17 characters with dashes at 4, 7 and 10. The length is tested first,
    // which keeps the indexing in range.
    if (name.size() < 17 || name[4] != '-' || name[7] != '-' || name[10] != '-') return std::nullopt;
    const auto y = digits_at(name, 0, 4), mo = digits_at(name, 5, 2), d = digits_at(name, 8, 2);
    const auto h = digits_at(name, 11, 2), mi = digits_at(name, 13, 2), s = digits_at(name, 15, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;

    BackupName out{{*y, *mo, *d, *h, *mi, *s}, 1};
    const std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                           std::chrono::day(static_cast<unsigned>(*d))};
    // The calendar check refuses days that digits alone allow, such as 2025-02-30.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;

    const std::string_view rest = name.substr(17);
    if (!rest.empty()) {
        // "-N" with N >= 2 and no leading zero: one spelling per name.
        if (rest.size() < 2 || rest.size() > 7 || rest[0] != '-' || rest[1] == '0') return std::nullopt;
        // `rest` has at most 7 characters, dash included, so N is at most 999999 and fits an int.
        const auto n = digits_at(rest, 1, rest.size() - 1);
        if (!n || *n < 2) return std::nullopt;
        out.sequence = *n;
    }
    return out;
}

// The strict comparison asks for at least one character between prefix and suffix.
bool is_backup_temporary(std::string_view name) {
    return name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix) &&
           name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size();
}

}  // namespace expenses
