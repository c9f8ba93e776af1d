#pragma once

#include "text/utf8.hpp"

#include <expected>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace expenses {

// How a date written as two small numbers and a year (03/04/2024, 03-04-24) is read: bank files
// of one country all use one order, but the text alone does not say which.
enum class DateOrder { day_first, month_first };

// A date cell as read, before the file's order is known. Dates that need no order (2024-03-04,
// 04.03.2024, 20240304) fill `fixed`; the others fill whichever of their two readings is a real
// date. All three empty: the cell is no date.
struct DateCell {
    std::optional<std::string> fixed;
    std::optional<std::string> day_first;
    std::optional<std::string> month_first;

    bool bad() const { return !fixed && !day_first && !month_first; }
    // Whether the reading depends on the order: both readings are dates, and different ones.
    bool needs_order() const { return !fixed && day_first && month_first && *day_first != *month_first; }
};

// Reads YYYY-MM-DD (also with / or .), DD.MM.YYYY, DD/MM/YYYY or MM/DD/YYYY (also with -), with
// two-digit years taken as 20YY, YYYYMMDD, a month's name ("04 Mar 2024", "4. März 2024",
// "04-Mar-24", "Mar 4, 2024") in the seven languages of the headers, and an ignored time after a
// space or T. Trimmed.
DateCell read_date(std::string_view text);

// The cell's YYYY-MM-DD in `order`; nothing when it is no date, or when it needs an order and none
// is given.
std::optional<std::string> date_in_order(const DateCell& cell, std::optional<DateOrder> order);

// The order a file's dates are read in, from what its cells prove: one that only one order reads
// decides, unless others prove the other (then, as when none proves either, the order is asked
// for when some cell needs one). The user's choice wins.
class DateOrderVote {
public:
    void add(const DateCell& cell);
    // The order, and whether it must be asked for.
    std::pair<std::optional<DateOrder>, bool> result(std::optional<DateOrder> chosen) const;

private:
    bool needs_order_ = false, day_first_ = false, month_first_ = false;
};

// The date of a cell in the file's order, or why there is none: "no date", "bad date “TEXT”",
// "date “TEXT” can be read two ways: choose the date order".
std::expected<std::string, std::string> date_of_cell(std::string_view text, std::optional<DateOrder> order);

// A line's amount, or why there is none: "no amount", "bad amount “TEXT”", "amount is 0".
std::expected<double, std::string> amount_of_cell(std::string_view text, char mark);

// `text` quoted for an error, cut after 40 characters: “text…”.
std::string quoted_for_error(std::string_view text);

// The decimal mark an amount text proves by itself: '.' or ',' when it has both (the last one is
// the mark), one of them more than once (the other is the mark), or one once not followed by
// exactly three digits (that one is the mark). Nothing when it proves neither (12, 1.234, 1,234).
std::optional<char> decimal_mark_of(std::string_view text);

// A money amount as banks write it: decimal mark '.' or ',' (`mark`, unless the text proves the
// other), thousands grouped by the other mark, a space, a no-break or narrow no-break space or an
// apostrophe; a sign before or after the number, or parentheses for a negative, or DR (negative)
// or CR after it; a currency symbol or code before or after. Nothing when the text is not one amount.
std::optional<double> read_amount(std::string_view text, char mark);

// Whether a direction cell says money out (true) or in (false): "Af"/"Bij", "S"/"H", "Soll"/
// "Haben", "D"/"C", "DR"/"CR", "Debit"/"Credit", "DBIT"/"CRDT", "Ausgang"/"Eingang", … (any case);
// nothing for another text. `words_only`: only the words of two letters or more.
std::optional<bool> direction_is_out(std::string_view text, bool words_only = false);

}  // namespace expenses
