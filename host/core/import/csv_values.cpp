/*
 * Turns the text of single cells into values: dates as "YYYY-MM-DD", amounts as signed doubles,
 * and words that tell money out from money in. A date goes through read_date, which keeps both
 * readings when the two-number order is open, then date_in_order picks one. The order comes from
 * DateOrderVote: the cells are added first, then result is asked. An amount goes through
 * read_amount, which strips signs and currency, settles the decimal mark, checks the thousands
 * groups and parses what remains. date_of_cell and amount_of_cell wrap these two paths and turn a
 * failure into the reason text for the line.
 */
#include "import/csv_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <vector>

namespace expenses {

namespace {

// ASCII digits alone count, whatever the locale; bytes of multi-byte characters are refused.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text is not a number: callers rely on this to refuse a missing day, group or fraction.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// The caller must have checked that the text is digits and short: nothing here guards against
// overflow. The date readers pass four digits at most.
int to_int(std::string_view digits) {
    int v = 0;
    for (const char c : digits) v = v * 10 + (c - '0');
    return v;
}

// The month must be 1 to 12, as it indexes the table. iso_date tests the month before it calls
// this.
int days_in_month(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

// Nothing for a day the calendar lacks: 2023-02-29 fails, 2024-02-29 passes. read_date depends on
// this to rule out an impossible day and month order.
std::optional<std::string> iso_date(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return std::nullopt;
    // The string starts as ten dashes and the digits are written around positions 4 and 7, which
    // stay as separators.
    std::string out(10, '-');
    // Writes from the last digit backwards, so short values are padded with zeros: month 3 at
    // position 5 with width 2 gives "03".
    auto put = [&out](std::size_t at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) out[at + static_cast<std::size_t>(i)] = char('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    return out;
}

// What may follow a date: a time of day, in any of the usual forms.
bool looks_like_time(std::string_view s) {
    // The leading digit is required, so that a bare "PM" or "-" after a date is not taken for a
    // time.
    if (s.empty() || !is_digit(s[0])) return false;
    for (const char c : s) {
        if (!is_digit(c) && std::string_view(":.,+-Z APMapm").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Currency signs bank files put beside an amount: $ € £ ¥.
std::size_t currency_sign_at_front(std::string_view s) {
    // Returns the number of bytes to cut, not a flag: in UTF-8 the euro sign takes three, the
    // pound and yen signs two. 0 means no sign is there.
    if (!s.empty() && s[0] == '$') return 1;
    if (s.starts_with("\xE2\x82\xAC")) return 3;
    if (s.starts_with("\xC2\xA3") || s.starts_with("\xC2\xA5")) return 2;
    return 0;
}

std::size_t currency_sign_at_back(std::string_view s) {
    if (!s.empty() && s.back() == '$') return 1;
    if (s.ends_with("\xE2\x82\xAC")) return 3;
    if (s.ends_with("\xC2\xA3") || s.ends_with("\xC2\xA5")) return 2;
    return 0;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Takes the signs, currency signs and codes (EUR, USD, up to three letters) off the ends of `s`.
// Nothing when more than one sign is found.
std::optional<std::string_view> strip_decorations(std::string_view s, bool& negative) {
    // Counts minus and plus signs as well as a trailing DR or CR, since each of them states a
    // direction. "-12.50 DR" counts two and is refused rather than guessed at.
    int signs = 0;
    // Each pass takes one decoration off one end and starts over, so they may come in mixed order:
    // "- EUR 12.50" loses the sign, the space, the code and another space. The loop tests for
    // empty text first, which makes s[0] and s.back() valid below.
    for (bool changed = true; changed && !s.empty();) {
        changed = false;
        if (const std::size_t n = white_space_at_front(s)) {
            s.remove_prefix(n);
            changed = true;
        } else if (const std::size_t b = white_space_at_back(s)) {
            s.remove_suffix(b);
            changed = true;
        } else if (s[0] == '-' || s[0] == '+' || s.starts_with("\xE2\x88\x92")) {
            // True for the ASCII hyphen and for the Unicode minus sign, which is three bytes long
            // and starts with 0xE2.
            negative = s[0] != '+';
            s.remove_prefix(s[0] == '\xE2' ? 3 : 1);
            ++signs;
            changed = true;
        } else if (s.back() == '-' || s.back() == '+') {
            negative = s.back() == '-';
            s.remove_suffix(1);
            ++signs;
            changed = true;
        } else if (const std::size_t c = currency_sign_at_front(s)) {
            s.remove_prefix(c);
            changed = true;
        } else if (const std::size_t d = currency_sign_at_back(s)) {
            s.remove_suffix(d);
            changed = true;
        } else if (is_letter(s[0])) {
            std::size_t letters = 0;
            while (letters < s.size() && is_letter(s[letters])) ++letters;
            // A longer word is no currency code, so a text like "Total 12.50" is not read as an
            // amount.
            if (letters > 3) return std::nullopt;
            s.remove_prefix(letters);
            changed = true;
        } else if (is_letter(s.back())) {
            std::size_t letters = 0;
            while (letters < s.size() && is_letter(s[s.size() - 1 - letters])) ++letters;
            if (letters > 3) return std::nullopt;
            // "12.50 DR" and "12.50 CR": a debit and a credit, as card and bank statements mark them.
            const std::string_view word = s.substr(s.size() - letters);
            if (letters == 2 && (word[1] == 'R' || word[1] == 'r') &&
                (word[0] == 'D' || word[0] == 'd' || word[0] == 'C' || word[0] == 'c')) {
                // A debit makes the amount negative, a credit leaves it positive: "12.50 DR" ends
                // as -12.5.
                negative = word[0] == 'D' || word[0] == 'd';
                ++signs;
            }
            s.remove_suffix(letters);
            changed = true;
        }
    }
    if (signs > 1) return std::nullopt;
    return s;
}

// The month a name or abbreviation gives, in the seven languages of the headers (lower case).
int month_of_name(std::string_view token) {
    // clang-format off
    static constexpr std::pair<std::string_view, int> kMonths[] = {
        {"jan", 1}, {"january", 1}, {"januar", 1}, {"jänner", 1}, {"janvier", 1}, {"janv", 1}, {"enero", 1},
        {"ene", 1}, {"gennaio", 1}, {"gen", 1}, {"januari", 1}, {"janeiro", 1},
        {"feb", 2}, {"february", 2}, {"februar", 2}, {"février", 2}, {"févr", 2}, {"fév", 2}, {"fev", 2},
        {"febrero", 2}, {"febbraio", 2}, {"februari", 2}, {"fevereiro", 2},
        {"mar", 3}, {"march", 3}, {"märz", 3}, {"mär", 3}, {"mars", 3}, {"marzo", 3}, {"maart", 3}, {"mrt", 3},
        {"março", 3},
        {"apr", 4}, {"april", 4}, {"avril", 4}, {"avr", 4}, {"abril", 4}, {"abr", 4}, {"aprile", 4},
        {"may", 5}, {"mai", 5}, {"mayo", 5}, {"maggio", 5}, {"mag", 5}, {"mei", 5}, {"maio", 5},
        {"jun", 6}, {"june", 6}, {"juni", 6}, {"juin", 6}, {"junio", 6}, {"giugno", 6}, {"giu", 6}, {"junho", 6},
        {"jul", 7}, {"july", 7}, {"juli", 7}, {"juillet", 7}, {"juil", 7}, {"julio", 7}, {"luglio", 7},
        {"lug", 7}, {"julho", 7},
        {"aug", 8}, {"august", 8}, {"août", 8}, {"aout", 8}, {"agosto", 8}, {"ago", 8}, {"augustus", 8},
        {"sep", 9}, {"sept", 9}, {"september", 9}, {"septembre", 9}, {"septiembre", 9}, {"set", 9},
        {"settembre", 9}, {"setembro", 9},
        {"oct", 10}, {"october", 10}, {"okt", 10}, {"oktober", 10}, {"octobre", 10}, {"octubre", 10},
        {"ottobre", 10}, {"ott", 10}, {"out", 10}, {"outubro", 10},
        {"nov", 11}, {"november", 11}, {"novembre", 11}, {"noviembre", 11}, {"novembro", 11},
        {"dec", 12}, {"december", 12}, {"dez", 12}, {"dezember", 12}, {"décembre", 12}, {"déc", 12},
        {"diciembre", 12}, {"dic", 12}, {"dicembre", 12}, {"dezembro", 12}};
    // clang-format on
    std::string lower(token);
    // Lowers ASCII letters only; the bytes of accented letters are compared as they stand, so
    // "März" matches "märz".
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    for (const auto& [name, month] : kMonths) {
        if (lower == name) return month;
    }
    // 0 is no month, and callers test for it.
    return 0;
}

// "04 Mar 2024", "4. März 2024", "04-Mar-24", "Mar 4, 2024", "4 de marzo de 2024", with an
// ignored time after them.
std::optional<std::string> date_with_month_name(std::string_view s) {
    // Splits at these characters into three tokens, dropping the Spanish "de" and "del": "4 de
    // marzo de 2024" leaves "4", "marzo" and "2024". Whatever follows the third token must look
    // like a time.
    constexpr std::string_view kBetween = " -.,/";
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < s.size() && tokens.size() < 3) {
        while (at < s.size() && kBetween.find(s[at]) != std::string_view::npos) ++at;
        std::size_t end = at;
        while (end < s.size() && kBetween.find(s[end]) == std::string_view::npos) ++end;
        // Separators ran to the end of the text, so there is no further token.
        if (end == at) break;
        const std::string_view token = s.substr(at, end - at);
        if (token != "de" && token != "del") tokens.push_back(token);
        at = end;
    }
    if (tokens.size() != 3) return std::nullopt;
    if (at < s.size() && !looks_like_time(trim_white_space(s.substr(at)))) return std::nullopt;
    std::string_view day = tokens[0], year = tokens[2];
    int month = month_of_name(tokens[1]);
    // The middle token is no month, so the month may come first: in "Mar 4, 2024" the day is then
    // the middle token.
    if (month == 0) {
        month = month_of_name(tokens[0]);
        day = tokens[1];
    }
    if (month == 0 || !all_digits(day) || day.size() > 2 || !all_digits(year) || (year.size() != 2 && year.size() != 4))
        return std::nullopt;
    // Two-digit years fall in 2000 to 2099: "24" becomes 2024.
    return iso_date(year.size() == 2 ? 2000 + to_int(year) : to_int(year), month, to_int(day));
}

}  // namespace

// True is money out, false money in, nothing an unknown word. With words_only the one-character
// marks such as "S", "H", "D" or "+" give nothing either.
std::optional<bool> direction_is_out(std::string_view text, bool words_only) {
    static constexpr std::pair<std::string_view, bool> kWords[] = {
        {"af", true},       {"bij", false},    {"s", true},      {"h", false},       {"soll", true},
        {"haben", false},   {"d", true},       {"c", false},     {"dr", true},       {"cr", false},
        {"debit", true},    {"credit", false}, {"dbit", true},   {"crdt", false},    {"ausgang", true},
        {"eingang", false}, {"out", true},     {"in", false},    {"debito", true},   {"credito", false},
        {"cargo", true},    {"abono", false},  {"uscita", true}, {"entrata", false}, {"-", true},
        {"+", false}};
    text = trim_white_space(text);
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::string lower(text);
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    for (const auto& [word, out] : kWords) {
        if (lower == word) {
            if (words_only && word.size() < 2) return std::nullopt;
            return out;
        }
    }
    return std::nullopt;
}


DateCell read_date(std::string_view text) {
    DateCell cell;
    std::string_view s = trim_white_space(text);
    // T and Z are let through because ISO times use them. Other letters may be a month name, but
    // also the PM of a time, so a failure here goes on to the numeric forms.
    if (std::any_of(s.begin(), s.end(), [](char c) { return is_letter(c) && c != 'T' && c != 'Z'; })) {
        if (auto named = date_with_month_name(s)) {
            cell.fixed = std::move(named);
            return cell;
        }
    }
    // Cuts the time off "2024-03-04T10:30:00Z" or "04/03/2024 10:30". If the rest is not a time,
    // the cell stays without a date.
    if (const auto cut = s.find_first_of(" T"); cut != std::string_view::npos) {
        if (!looks_like_time(trim_white_space(s.substr(cut + 1)))) return cell;
        s = s.substr(0, cut);
    }
    // Eight digits without separators are year, month, day: "20240304" is 2024-03-04.
    if (s.size() == 8 && all_digits(s)) {
        cell.fixed = iso_date(to_int(s.substr(0, 4)), to_int(s.substr(4, 2)), to_int(s.substr(6, 2)));
        return cell;
    }
    const auto sep_at = s.find_first_of("-/.");
    if (sep_at == std::string_view::npos) return cell;
    const char sep = s[sep_at];
    // The second separator must equal the first, so "04/03-2024" gives no date.
    const auto second = s.find(sep, sep_at + 1);
    if (second == std::string_view::npos) return cell;
    const std::string_view a = s.substr(0, sep_at);
    const std::string_view b = s.substr(sep_at + 1, second - sep_at - 1);
    const std::string_view c = s.substr(second + 1);
    if (!all_digits(a) || !all_digits(b) || !all_digits(c) || b.size() > 2) return cell;
    // A four-digit first part is the year, and month then day follow, so no order has to be
    // chosen.
    if (a.size() == 4) {
        if (c.size() <= 2) cell.fixed = iso_date(to_int(a), to_int(b), to_int(c));
        return cell;
    }
    if (a.size() > 2 || (c.size() != 2 && c.size() != 4)) return cell;
    const int year = c.size() == 2 ? 2000 + to_int(c) : to_int(c);
    // Dotted dates are read day first. With "/" or "-" both orders are tried and iso_date drops
    // the impossible one: "25/12/2024" keeps just day_first, while "04/03/2024" keeps 4 March and
    // 3 April.
    if (sep == '.') {
        cell.fixed = iso_date(year, to_int(b), to_int(a));
    } else {
        cell.day_first = iso_date(year, to_int(b), to_int(a));
        cell.month_first = iso_date(year, to_int(a), to_int(b));
    }
    return cell;
}

std::optional<std::string> date_in_order(const DateCell& cell, std::optional<DateOrder> order) {
    if (cell.fixed) return cell.fixed;
    // The chosen order does not matter here: whichever reading exists is taken.
    if (!cell.needs_order()) return cell.day_first ? cell.day_first : cell.month_first;
    if (!order) return std::nullopt;
    return *order == DateOrder::day_first ? cell.day_first : cell.month_first;
}

// Nothing means the text does not settle it. With both marks the last is the decimal one
// ("1.234,56" gives ','). A repeated mark groups thousands, so the other is decimal ("1.234.567"
// gives ',').
std::optional<char> decimal_mark_of(std::string_view text) {
    std::size_t dots = 0, commas = 0, last = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') ++dots;
        if (text[i] == ',') ++commas;
        if (text[i] == '.' || text[i] == ',') last = i;
    }
    if (dots > 0 && commas > 0) return text[last];
    if (dots + commas == 0) return std::nullopt;
    const char one = dots > 0 ? '.' : ',';
    const char other = dots > 0 ? ',' : '.';
    if (dots + commas > 1) return other;
    std::size_t digits = 0;
    while (last + 1 + digits < text.size() && is_digit(text[last + 1 + digits])) ++digits;
    // One mark before exactly three digits is open: "1.234" may be 1234 or 1.234. read_amount then
    // falls back to the mark it was given.
    if (digits == 3) return std::nullopt;
    return one;
}

std::optional<double> read_amount(std::string_view text, char mark) {
    std::string_view s = trim_white_space(text);
    bool negative = false;
    // Accounting style: "(12.50)" is -12.5. A minus inside the parentheses as well is refused
    // below.
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        s = s.substr(1, s.size() - 2);
    }
    bool sign_negative = false;
    const auto stripped = strip_decorations(s, sign_negative);
    if (!stripped || stripped->empty()) return std::nullopt;
    if (negative && sign_negative) return std::nullopt;
    negative = negative || sign_negative;
    s = *stripped;

    // The number itself: digits, '.' and ',', and the marks that can only group thousands ('g').
    std::string body;
    body.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (is_digit(c) || c == '.' || c == ',') {
            body.push_back(c);
            ++i;
        } else if (c == '\'') {
            // Letters in the text are refused further down, so a 'g' in the body can come only
            // from an apostrophe or a space: "1 234,56" becomes "1g234,56".
            body.push_back('g');
            ++i;
        } else if (const std::size_t n = white_space_at_front(s.substr(i)); n > 0 && c != '\t' && c != '\n' &&
                                                                             c != '\r' && c != '\v' && c != '\f') {
            body.push_back('g');
            i += n;
        } else {
            return std::nullopt;
        }
    }
    // The number's own evidence goes before the caller's mark. With ',' given, "12.50" is still
    // 12.5, but "1.234" is 1234.
    mark = decimal_mark_of(body).value_or(mark);
    const char group = mark == '.' ? ',' : '.';
    const auto at = body.find(mark);
    // Two decimal marks cannot be one number, as in "1,234.567,89".
    if (at != std::string::npos && body.find(mark, at + 1) != std::string::npos) return std::nullopt;
    const std::string_view whole = std::string_view(body).substr(0, at);
    const std::string_view fraction = at == std::string::npos ? std::string_view() : std::string_view(body).substr(at + 1);
    // Digits must follow the mark, so "12." is refused; this also refuses grouping inside the
    // fraction.
    if (at != std::string::npos && !all_digits(fraction)) return std::nullopt;

    std::string digits;
    digits.reserve(body.size() + 1);
    std::vector<std::string_view> groups;
    std::size_t from = 0;
    // Runs one step past the end so that the last group is added too; there is therefore at least
    // one group, possibly empty.
    for (std::size_t i = 0; i <= whole.size(); ++i) {
        if (i == whole.size() || whole[i] == group || whole[i] == 'g') {
            groups.push_back(whole.substr(from, i - from));
            from = i + 1;
        }
    }
    if (groups.size() > 1) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // The first group has one to three digits and later ones exactly three: "1,234,567"
            // passes, "12,34,567" does not.
            if (!all_digits(groups[g]) || (g == 0 ? groups[g].size() > 3 : groups[g].size() != 3)) return std::nullopt;
        }
    } else if (!whole.empty() && !all_digits(whole)) {
        return std::nullopt;
    }
    for (const auto g : groups) digits.append(g);
    if (digits.empty() && fraction.empty()) return std::nullopt;
    // Lets ".50" through as "0.50".
    if (digits.empty()) digits = "0";
    if (!fraction.empty()) {
        digits.push_back('.');
        digits.append(fraction);
    }
    double value = 0;
    // from_chars ignores the locale, so '.' is the mark whatever the system uses. The whole string
    // must be consumed, and a value out of range is refused.
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

void DateOrderVote::add(const DateCell& cell) {
    if (cell.fixed || cell.bad()) return;
    needs_order_ = needs_order_ || cell.needs_order();
    // A date that works in one order alone proves that order for the file: "25/12/2024" votes day
    // first.
    if (cell.day_first && !cell.month_first) day_first_ = true;
    if (cell.month_first && !cell.day_first) month_first_ = true;
}

std::pair<std::optional<DateOrder>, bool> DateOrderVote::result(std::optional<DateOrder> chosen) const {
    if (chosen) return {chosen, false};
    // One proven order wins. If both are proven, or neither, no order is given, and the flag says
    // whether some date needs one.
    if (day_first_ != month_first_) return {day_first_ ? DateOrder::day_first : DateOrder::month_first, false};
    return {std::nullopt, needs_order_};
}

std::string quoted_for_error(std::string_view text) {
    text = trim_white_space(text);
    std::size_t at = 0, chars = 0;
    // Counts up to 40 characters, not bytes. Bytes of the form 10xxxxxx continue a UTF-8 character
    // and are taken along, so the cut does not split one.
    while (at < text.size() && chars < 40) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        ++chars;
    }
    std::string out = "\xE2\x80\x9C";
    out.append(text.substr(0, at));
    if (at < text.size()) out.append("\xE2\x80\xA6");
    out.append("\xE2\x80\x9D");
    return out;
}

std::expected<std::string, std::string> date_of_cell(std::string_view text, std::optional<DateOrder> order) {
    if (trim_white_space(text).empty()) return std::unexpected(std::string("no date"));
    const DateCell cell = read_date(text);
    // Must come before the order is applied: an unreadable date would otherwise be reported as one
    // that can be read two ways.
    if (cell.bad()) return std::unexpected("bad date " + quoted_for_error(text));
    auto date = date_in_order(cell, order);
    if (!date)
        return std::unexpected("date " + quoted_for_error(text) + " can be read two ways: choose the date order");
    return std::move(*date);
}

std::expected<double, std::string> amount_of_cell(std::string_view text, char mark) {
    if (trim_white_space(text).empty()) return std::unexpected(std::string("no amount"));
    const auto value = read_amount(text, mark);
    if (!value) return std::unexpected("bad amount " + quoted_for_error(text));
    // A zero amount is an error for the line, not a value. Others keep their sign, which the
    // caller needs to tell money in from money out.
    if (*value == 0) return std::unexpected(std::string("amount is 0"));
    return *value;
}

}  // namespace expenses
