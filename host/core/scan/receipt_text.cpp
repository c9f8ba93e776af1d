#include "scan/receipt_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace expenses {

namespace {

// A receipt longer than this is not a receipt; the rest is not read.
constexpr std::size_t kMaxLines = 2000;
constexpr std::size_t kMaxLineBytes = 400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The line in lower-case ASCII for matching words: accented Latin letters lose their accents, ß
// becomes ss; the currency signs stay as they are, Unicode spaces become a space and any other
// non-ASCII character one '~' (OCR's dashes and quotes are no letters).
std::string fold(std::string_view s) {
    static const std::map<std::string_view, std::string_view> kLetters = {
        {"ä", "a"}, {"Ä", "a"}, {"à", "a"}, {"À", "a"},  {"á", "a"}, {"Á", "a"}, {"â", "a"}, {"Â", "a"}, {"ã", "a"},
        {"å", "a"}, {"ç", "c"}, {"Ç", "c"}, {"é", "e"},  {"É", "e"}, {"è", "e"}, {"È", "e"}, {"ê", "e"}, {"Ê", "e"},
        {"ë", "e"}, {"í", "i"}, {"Í", "i"}, {"ì", "i"},  {"î", "i"}, {"ï", "i"}, {"ñ", "n"}, {"Ñ", "n"}, {"ó", "o"},
        {"Ó", "o"}, {"ò", "o"}, {"ô", "o"}, {"õ", "o"},  {"ö", "o"}, {"Ö", "o"}, {"ú", "u"}, {"Ú", "u"}, {"ù", "u"},
        {"û", "u"}, {"ü", "u"}, {"Ü", "u"}, {"ß", "ss"}, {"€", "€"}, {"£", "£"}, {"¥", "¥"}};
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        len = std::min(len, s.size() - i);
        const std::string_view ch = s.substr(i, len);
        const auto found = kLetters.find(ch);
        const bool space = ch == "\u00A0" || ch == "\u202F" || ch == "\u3000" || (ch >= "\u2000" && ch <= "\u200B");
        out.append(found != kLetters.end() ? found->second : space ? std::string_view(" ") : std::string_view("~"));
        i += len;
    }
    return out;
}

// Whether `word` occurs in `line` at word boundaries (it may itself hold spaces).
bool has_word(std::string_view line, std::string_view word) {
    for (std::size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
        const bool start = at == 0 || !is_alpha(line[at - 1]);
        const std::size_t end = at + word.size();
        const bool stop = end >= line.size() || !is_alpha(line[end]);
        if (start && stop) return true;
    }
    return false;
}

template <std::size_t N>
bool has_any(std::string_view line, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has_word(line, w); });
}

constexpr std::array<std::string_view, 19> kStrongTotal = {
    "grand total", "total ttc",    "net a payer", "importe total", "total a pagar", "totale complessivo", "te betalen",
    "totaal",      "gesamtbetrag", "gesamtsumme", "zu zahlen",     "summe",         "total due",          "amount due",
    "balance due", "total sales",  "totale",      "total eur",     "montant ttc"};
constexpr std::array<std::string_view, 6> kTotal = {"total", "gesamt", "a payer", "betrag", "importe", "montant"};
constexpr std::array<std::string_view, 20> kSubtotal = {
    "subtotal",  "sub total",   "sub-total", "zwischensumme", "sous-total",     "sous total", "subtotale", "subtotaal",
    "total ht",  "hors taxe",   "netto",     "net amount",    "base imponible", "imponibile", "excl",      "exkl",
    "total net", "nettobetrag", "ht",        "base"};
constexpr std::array<std::string_view, 16> kNotAmount = {
    "items",     "artikel", "qty",     "anzahl",    "savings", "discount",  "rabatt", "remise",
    "descuento", "sconto",  "korting", "you saved", "tip",     "trinkgeld", "points", "punkte"};
constexpr std::array<std::string_view, 14> kTax = {"vat", "mwst", "ust",    "tva",      "iva",     "btw",    "gst",
                                                   "hst", "tax",  "steuer", "impuesto", "imposta", "m.w.st", "pst"};
constexpr std::array<std::string_view, 9> kInclusive = {"incl",     "inkl",     "inclusive", "including", "ttc",
                                                        "included", "incluido", "inclusa",   "inbegrepen"};
constexpr std::array<std::string_view, 22> kTendered = {
    "cash",    "bar",       "gegeben", "tendered",   "efectivo", "contanti", "especes",  "contant",
    "card",    "karte",     "visa",    "mastercard", "amex",     "maestro",  "girocard", "paid",
    "bezahlt", "entregado", "pagato",  "betaald",    "debit",    "credit"};
constexpr std::array<std::string_view, 9> kChange = {"change", "ruckgeld",   "wechselgeld", "rendu", "cambio",
                                                     "resto",  "wisselgeld", "monnaie",     "vuelto"};
// Dates that are not the purchase's: payment due, validity, and the last day to return or exchange.
constexpr std::array<std::string_view, 25> kDueDate = {
    "due",          "fallig",       "echeance", "vencimiento", "scadenza", "vervaldatum", "zahlbar",
    "valid",        "gultig",       "exp",      "expiry",      "expires",  "best before", "mhd",
    "return",       "returns",      "ruckgabe", "umtausch",    "exchange", "echange",     "devolucion",
    "devoluciones", "cambio merce", "reso",     "ruilen"};
constexpr std::array<std::string_view, 12> kDateLabel = {"date",
                                                         "datum",
                                                         "fecha",
                                                         "data",
                                                         "le",
                                                         "dated",
                                                         "rechnungsdatum",
                                                         "invoice date",
                                                         "belegdatum",
                                                         "fecha de emision",
                                                         "date de facture",
                                                         "factuurdatum"};

// A number on a line: an amount with two decimals, or a rate before a percent sign.
struct Number {
    std::int64_t cents = 0;
    std::size_t begin = 0;
    bool percent = false;
    double rate = 0;
};

struct Line {
    std::string raw;
    std::string fold;
    std::vector<Number> amounts;
    std::vector<double> rates;
};

// Reads the digits at `s[i..j)` with its separators as cents, when they make an amount: the last
// separator is the decimal one with two digits after it; the others (the other kind) group threes.
std::optional<std::int64_t> amount_of(std::string_view s) {
    const auto last = s.find_last_of(".,");
    if (last == std::string_view::npos || s.size() - last - 1 != 2) return std::nullopt;
    const char decimal = s[last];
    const std::string_view whole = s.substr(0, last);
    if (whole.empty() || whole.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    std::size_t group = 0;
    bool grouped = false;
    for (char c : whole) {
        if (is_digit(c)) {
            value = value * 10 + (c - '0');
            ++group;
        } else if (c == decimal || (grouped && group != 3) || group == 0 || group > 3) {
            return std::nullopt;
        } else {
            grouped = true;
            group = 0;
        }
    }
    if (grouped && group != 3) return std::nullopt;
    return value * 100 + (s[last + 1] - '0') * 10 + (s[last + 2] - '0');
}

// OCR splits "12.34" as "12. 34" or "12 ,34" now and then; the gap goes before the numbers are read.
std::string close_gaps(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ' ' && !out.empty() && is_digit(out.back()) && i + 2 < s.size() &&
            (s[i + 1] == '.' || s[i + 1] == ',') && is_digit(s[i + 2]))
            continue;
        if (s[i] == ' ' && !out.empty() && (out.back() == '.' || out.back() == ',') && out.size() >= 2 &&
            is_digit(out[out.size() - 2]) && i + 2 < s.size() && is_digit(s[i + 1]) && is_digit(s[i + 2]) &&
            (i + 3 >= s.size() || !is_digit(s[i + 3])))
            continue;
        out.push_back(s[i]);
    }
    return out;
}

std::vector<Number> numbers_of(std::string_view s) {
    std::vector<Number> out;
    for (std::size_t i = 0; i < s.size();) {
        if (!is_digit(s[i]) || (i > 0 && (is_digit(s[i - 1]) || s[i - 1] == '.' || s[i - 1] == ','))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && (is_digit(s[j]) || s[j] == '.' || s[j] == ',')) ++j;
        std::size_t end = j;
        while (end > i && !is_digit(s[end - 1])) --end;
        const std::string_view token = s.substr(i, end - i);
        std::size_t k = j;
        while (k < s.size() && s[k] == ' ') ++k;
        const bool percent = k < s.size() && s[k] == '%';
        const bool negative = i > 0 && s[i - 1] == '-';
        // A part of a date, a time or a longer code is no amount.
        const bool joined = j < s.size() && (s[j] == '/' || s[j] == ':' || s[j] == '-' || is_alpha(s[j]));
        if (percent) {
            std::string t(token);
            std::replace(t.begin(), t.end(), ',', '.');
            char* stop = nullptr;
            const double rate = std::strtod(t.c_str(), &stop);
            if (stop && *stop == '\0' && rate > 0 && rate < 100) out.push_back({0, i, true, rate});
        } else if (!joined && !(i > 0 && (s[i - 1] == '/' || s[i - 1] == ':'))) {
            if (auto cents = amount_of(token)) out.push_back({negative ? -*cents : *cents, i, false});
        }
        i = j;
    }
    return out;
}

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start <= text.size() && lines.size() < kMaxLines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::size_t take = std::min(end - start, kMaxLineBytes);
        // A long line is cut where a character starts, so that UTF-8 stays UTF-8.
        while (take < end - start && take > 0 && (static_cast<unsigned char>(text[start + take]) & 0xC0) == 0x80)
            --take;
        std::string_view raw = text.substr(start, take);
        start = end + 1;
        std::string trimmed;
        for (char c : raw) {
            const char d = (c == '\t' || c == '\r' || c == '|') ? ' ' : c;
            if (d == ' ' && (trimmed.empty() || trimmed.back() == ' ')) continue;
            trimmed.push_back(d);
        }
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        if (trimmed.empty()) continue;
        Line line;
        line.raw = trimmed;
        line.fold = close_gaps(fold(trimmed));
        for (const Number& n : numbers_of(line.fold)) {
            if (n.percent)
                line.rates.push_back(n.rate);
            else
                line.amounts.push_back(n);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

double to_money(std::int64_t cents) { return static_cast<double>(cents) / 100; }

bool near(std::int64_t a, std::int64_t b, std::int64_t tolerance = 1) { return std::llabs(a - b) <= tolerance; }

// ---- tax lines -------------------------------------------------------------------------------

struct FoundTax {
    std::optional<double> rate;
    std::optional<std::int64_t> net;
    std::optional<std::int64_t> tax;
    bool consistent = false;
};

// The tax a net amount gives at a rate, in cents.
std::int64_t tax_at(std::int64_t net, double rate) { return std::llround(static_cast<double>(net) * rate / 100); }

std::optional<FoundTax> tax_of(const Line& line) {
    const auto& a = line.amounts;
    if (a.empty()) return std::nullopt;
    FoundTax t;
    if (!line.rates.empty()) t.rate = line.rates.front();
    if (t.rate) {
        const double r = *t.rate;
        // Net and tax in either order, or gross and tax: whichever pair the rate explains.
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < a.size(); ++j) {
                if (i == j) continue;
                const std::int64_t net = a[i].cents, tax = a[j].cents;
                const std::int64_t tolerance = 1 + std::llabs(net) / 2000;
                if (net > tax && near(tax_at(net, r), tax, tolerance)) {
                    t.net = net;
                    t.tax = tax;
                    t.consistent = true;
                    return t;
                }
                const std::int64_t gross = a[i].cents;
                if (gross > tax && near(tax_at(gross - tax, r), tax, tolerance)) {
                    t.net = gross - tax;
                    t.tax = tax;
                    t.consistent = true;
                    return t;
                }
            }
        // One amount: the tax itself, unless it is too large to be one (then the net).
        const std::int64_t only = a.back().cents;
        t.tax = only;
        t.net = std::llround(static_cast<double>(only) * 100 / r);
        return t;
    }
    t.tax = a.back().cents;
    return t;
}

// ---- dates -----------------------------------------------------------------------------------

struct FoundDate {
    int year = 0, month = 0, day = 0;
    bool ambiguous = false;    // day and month could be swapped
    bool month_first = false;  // as it can only be read: the receipt's order
    bool repaired = false;     // a digit OCR misread put back
    bool labelled = false;
    std::size_t line = 0;
};

bool valid_date(int y, int m, int d) {
    if (y < 1990 || y > 2099 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kDays[m - 1]) return false;
    return !(m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
}

// The month a word names or abbreviates, in the receipts' languages.
int month_of(std::string_view word) {
    static constexpr std::array<std::array<std::string_view, 7>, 12> kMonths = {{
        {"january", "januar", "janvier", "enero", "gennaio", "januari", "janeiro"},
        {"february", "februar", "fevrier", "febrero", "febbraio", "februari", "fevereiro"},
        {"march", "marz", "mars", "marzo", "maart", "marco", "maerz"},
        {"april", "avril", "abril", "aprile", "apr", "avr", "abr"},
        {"may", "mai", "mayo", "maggio", "mei", "maio", "mag"},
        {"june", "juni", "juin", "junio", "giugno", "junho", "jun"},
        {"july", "juli", "juillet", "julio", "luglio", "julho", "jul"},
        {"august", "aout", "agosto", "augustus", "aug", "ago", "aou"},
        {"september", "septembre", "septiembre", "settembre", "setembro", "sep", "sept"},
        {"october", "oktober", "octobre", "octubre", "ottobre", "outubro", "okt"},
        {"november", "novembre", "noviembre", "novembro", "nov", "novembr", "noviem"},
        {"december", "dezember", "decembre", "diciembre", "dicembre", "dezembro", "dec"},
    }};
    if (word.size() < 3) return 0;
    for (int m = 0; m < 12; ++m)
        for (std::string_view name : kMonths[m]) {
            // The name or its abbreviation of three letters or more, with a dot or without:
            // "mar", "okt.", "dic", "fevr.", "juil.", "sept".
            if (name.starts_with(word)) return m + 1;
        }
    return 0;
}

struct Token {
    bool number = false;
    int value = 0;
    std::size_t digits = 0;
    std::string word;
    char after = ' ';  // the separator after it
};

std::vector<Token> date_tokens(std::string_view s) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < s.size();) {
        if (is_digit(s[i])) {
            Token t;
            t.number = true;
            while (i < s.size() && is_digit(s[i]) && t.digits < 9) t.value = t.value * 10 + (s[i++] - '0'), ++t.digits;
            while (i < s.size() && is_digit(s[i])) ++i, ++t.digits;
            t.after = i < s.size() ? s[i] : ' ';
            out.push_back(std::move(t));
        } else if (is_alpha(s[i])) {
            Token t;
            while (i < s.size() && is_alpha(s[i])) t.word.push_back(s[i++]);
            t.after = i < s.size() ? s[i] : ' ';
            out.push_back(std::move(t));
        } else {
            ++i;
        }
    }
    return out;
}

int full_year(const Token& t) {
    if (t.digits == 4) return t.value;
    if (t.digits == 2) return 2000 + t.value;
    return 0;
}

bool is_date_separator(char c) { return c == '.' || c == '/' || c == '-' || c == ','; }

// The line with the letters OCR reads for digits in faded print ("@2-07-2024", "1l/03", "i8:57")
// read as those digits, where they stand among digits and date separators; words keep theirs.
std::string date_digits(std::string_view s) {
    std::string out(s);
    const auto digitish = [&](std::size_t k) { return is_digit(s[k]) || is_date_separator(s[k]) || s[k] == ':'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char digit = 0;
        switch (s[i]) {
            case 'o':
            case '@': digit = '0'; break;
            case 'l':
            case 'i':
            case '|': digit = '1'; break;
            default: continue;
        }
        const bool before = i == 0 || s[i - 1] == ' ' || digitish(i - 1);
        const bool after = i + 1 < s.size() && digitish(i + 1);
        if (before && after && ((i > 0 && is_digit(s[i - 1])) || is_digit(s[i + 1]))) out[i] = digit;
    }
    return out;
}

// A date's part that no date has, read from faded print whose 0 came out as a 6, 8 or 9 ("65"
// for 05, "97" for 07, "2624" for 2024): the part with its 0 back, else unchanged. Returns whether
// it changed.
bool zero_back(int& part, std::size_t digits) {
    const auto misread = [](int d) { return d == 6 || d == 8 || d == 9; };
    if (digits == 2 && part > 31 && misread(part / 10) && part % 10 != 0) {
        part %= 10;
        return true;
    }
    if (digits == 4 && part / 1000 == 2 && misread(part / 100 % 10)) {
        part = 2000 + part % 100;
        return true;
    }
    return false;
}

void dates_of(const Line& line, std::size_t index, bool labelled, std::vector<FoundDate>& out) {
    const std::string s = date_digits(line.fold);
    // Numeric dates: the same separator between the three parts (a comma read for a dot), a
    // space beside one, or a space for the first before a year of four digits.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!is_digit(s[i]) || (i > 0 && is_digit(s[i - 1]))) continue;
        int parts[3] = {0, 0, 0};
        std::size_t lens[3] = {0, 0, 0};
        char seps[2] = {0, 0};
        std::size_t j = i;
        int n = 0;
        for (; n < 3; ++n) {
            while (j < s.size() && is_digit(s[j]) && lens[n] < 5) parts[n] = parts[n] * 10 + (s[j++] - '0'), ++lens[n];
            if (lens[n] == 0 || lens[n] > 4) break;
            if (n == 2) break;
            std::size_t k = j + (j < s.size() && s[j] == ' ');
            if (k < s.size() && is_date_separator(s[k])) {
                seps[n] = s[k] == ',' ? '.' : s[k];
                j = k + 1 + (k + 1 < s.size() && s[k + 1] == ' ');
            } else if (k == j + 1 && k < s.size() && is_digit(s[k])) {
                seps[n] = ' ';
                j = k;
            } else {
                break;
            }
        }
        if (n != 2 || lens[2] == 0 || (j < s.size() && is_digit(s[j]))) continue;
        // A space only between the day and the month: a price and a number after it are no date.
        if (seps[1] == ' ' || (seps[0] == ' ' ? lens[2] != 4 : seps[0] != seps[1])) continue;
        const char sep = seps[1];
        FoundDate d;
        d.labelled = labelled;
        d.line = index;
        // A year of two digits has no impossible value to tell a misread by.
        const int repairable = lens[2] == 2 && lens[0] <= 2 ? 2 : 3;
        for (int k = 0; k < repairable; ++k) d.repaired = zero_back(parts[k], lens[k]) || d.repaired;
        if (lens[0] == 4 && lens[1] <= 2 && lens[2] <= 2) {
            d.year = parts[0], d.month = parts[1], d.day = parts[2];
        } else if (lens[0] <= 2 && lens[1] <= 2 && (lens[2] == 4 || lens[2] == 2)) {
            d.year = lens[2] == 4 ? parts[2] : 2000 + parts[2];
            d.day = parts[0], d.month = parts[1];
            // Dots are day first everywhere; slashes and dashes may be the American order.
            d.ambiguous = sep != '.' && parts[0] <= 12 && parts[1] <= 12 && parts[0] != parts[1];
            if (sep != '.' && parts[1] > 12 && parts[0] <= 12) {
                std::swap(d.day, d.month);
                d.month_first = true;
            }
        } else {
            continue;
        }
        if (valid_date(d.year, d.month, d.day)) out.push_back(d);
        i = j;
    }
    // Dates with the month's name: "12 March 2024", "12. März 2024", "12 de marzo de 2024",
    // "March 12, 2024", "12-Mar-24".
    const auto tokens = date_tokens(s);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].number) continue;
        const int month = month_of(tokens[i].word);
        if (!month) continue;
        auto number_at = [&](std::size_t k) -> const Token* {
            while (k < tokens.size() && !tokens[k].number && (tokens[k].word == "de" || tokens[k].word == "del")) ++k;
            return k < tokens.size() && tokens[k].number ? &tokens[k] : nullptr;
        };
        FoundDate d;
        d.labelled = labelled;
        d.line = index;
        d.month = month;
        std::size_t before = i;
        while (before > 0 && !tokens[before - 1].number &&
               (tokens[before - 1].word == "de" || tokens[before - 1].word == "del"))
            --before;
        if (before > 0 && tokens[before - 1].number && tokens[before - 1].digits <= 2) {
            const Token* year = number_at(i + 1);
            if (year && full_year(*year)) {
                d.day = tokens[before - 1].value;
                d.year = full_year(*year);
            }
        }
        if (!d.year) {
            const Token* day = number_at(i + 1);
            if (day && day->digits <= 2) {
                const std::size_t k = static_cast<std::size_t>(day - tokens.data());
                const Token* year = number_at(k + 1);
                if (year && year->digits == 4) {
                    d.day = day->value;
                    d.year = year->value;
                }
            }
        }
        if (d.year && valid_date(d.year, d.month, d.day)) out.push_back(d);
    }
}

std::string iso_date(const FoundDate& d) {
    char buf[32];  // room for any int, so the compiler sees no truncation
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// ---- currency --------------------------------------------------------------------------------

struct CurrencyGuess {
    std::optional<std::string> code;
    double confidence = 0;
};

CurrencyGuess currency_of(const std::vector<Line>& lines) {
    static constexpr std::array<std::string_view, 22> kCodes = {"EUR", "USD", "GBP", "CHF", "CAD", "AUD", "NZD", "MYR",
                                                                "BRL", "SEK", "NOK", "DKK", "PLN", "CZK", "JPY", "SGD",
                                                                "HKD", "INR", "ZAR", "MXN", "HUF", "RON"};
    std::map<std::string, int> votes;
    bool dollar = false, canada = false, australia = false, euro_words = false, sales_tax = false, vat = false;
    for (const Line& line : lines) {
        const std::string& r = line.raw;
        for (std::size_t i = 0; i + 3 <= r.size(); ++i) {
            if ((i > 0 && is_alpha(r[i - 1])) || (i + 3 < r.size() && is_alpha(r[i + 3]))) continue;
            for (std::string_view code : kCodes)
                if (r.compare(i, 3, code) == 0) votes[std::string(code)] += 2;
        }
        if (r.find("€") != std::string::npos) votes["EUR"] += 2;
        if (r.find("£") != std::string::npos) votes["GBP"] += 2;
        if (r.find("¥") != std::string::npos) votes["JPY"] += 1;
        if (r.find("R$") != std::string::npos) votes["BRL"] += 3;
        if (r.find("CA$") != std::string::npos || r.find("C$") != std::string::npos) votes["CAD"] += 3;
        if (r.find("A$") != std::string::npos && r.find("CA$") == std::string::npos) votes["AUD"] += 3;
        if (r.find('$') != std::string::npos) dollar = true;
        const std::string& f = line.fold;
        for (std::size_t at = f.find("rm"); at != std::string::npos; at = f.find("rm", at + 1)) {
            const bool start = at == 0 || !is_alpha(f[at - 1]);
            std::size_t k = at + 2;
            while (k < f.size() && f[k] == ' ') ++k;
            if (start && k < f.size() && is_digit(f[k])) votes["MYR"] += 2;
        }
        if (has_word(f, "chf") || has_word(f, "fr")) votes["CHF"] += has_word(f, "chf") ? 0 : 1;
        if (has_word(f, "hst") || has_word(f, "gst/hst") || has_word(f, "pst") || has_word(f, "qst")) canada = true;
        if (has_word(f, "abn")) australia = true;
        if (has_word(f, "sales tax")) sales_tax = true;
        if (has_word(f, "vat")) vat = true;
        if (has_any(f, std::array<std::string_view, 7>{"mwst", "ust", "tva", "iva", "btw", "euro", "summe"}))
            euro_words = true;
    }
    if (dollar || canada || australia || sales_tax) votes[canada ? "CAD" : australia ? "AUD" : "USD"] += 1;
    CurrencyGuess guess;
    int best = 0;
    for (const auto& [code, n] : votes)
        if (n > best) best = n, guess.code = code;
    if (guess.code) {
        guess.confidence = best >= 2 ? 0.9 : 0.6;
        if (*guess.code == "USD" && best == 1) guess.confidence = 0.7;
    } else if (euro_words) {
        guess.code = "EUR";
        guess.confidence = 0.4;
    } else if (vat) {
        // VAT with no sign or code: a British receipt whose pound sign the OCR lost, most likely.
        guess.code = "GBP";
        guess.confidence = 0.3;
    }
    return guess;
}

// ---- vendor ----------------------------------------------------------------------------------

constexpr std::array<std::string_view, 40> kNotVendor = {
    "tel",     "phone",     "fon",    "fax",      "www",     "http",     "email",   "e-mail",  "street",    "str",
    "strasse", "road",      "rd",     "avenue",   "ave",     "rue",      "calle",   "via",     "weg",       "laan",
    "plaza",   "platz",     "straat", "receipt",  "invoice", "rechnung", "facture", "factura", "kassenbon", "quittung",
    "ticket",  "scontrino", "bon",    "kassabon", "vat",     "siret",    "cif",     "nif",     "abn",       "steuernr"};
constexpr std::array<std::string_view, 10> kNotVendorToo = {"ust-id", "ust-idnr", "tax id",  "p.iva", "partita",
                                                            "order",  "table",    "cashier", "kasse", "bedient"};

// Letters in a line, as a share of what is not a space.
double letter_share(std::string_view s) {
    std::size_t letters = 0, other = 0;
    for (char c : s) {
        if (c == ' ') continue;
        if (is_alpha(c) || static_cast<unsigned char>(c) >= 0x80)
            ++letters;
        else
            ++other;
    }
    return letters + other == 0 ? 0 : static_cast<double>(letters) / static_cast<double>(letters + other);
}

// The line without what OCR leaves at its ends (quotes, dashes, stars, a border's bars).
std::string clean_vendor(std::string_view s) {
    auto length_at = [&](std::size_t i) {
        const auto c = static_cast<unsigned char>(s[i]);
        return std::min<std::size_t>(c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1, s.size() - i);
    };
    auto junk = [&](std::size_t i, std::size_t len) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) >= 0x80) return fold(s.substr(i, len)) == "~";
        return !(is_alpha(c) || is_digit(c) || c == '&' || c == ')' || c == '(' || c == '!' || c == '.');
    };
    // A photo's paper edge read as a lone "i" or "l" beside the name, or "I" after it ("I Love
    // Sushi" is a name, a lone capital at its end hardly).
    auto bar = [&](std::size_t i, bool end) { return s[i] == 'i' || s[i] == 'l' || (end && s[i] == 'I'); };
    std::size_t b = 0, e = s.size();
    for (bool again = true; again;) {
        again = false;
        while (b < e && junk(b, length_at(b))) b += length_at(b);
        while (e > b) {
            std::size_t start = e - 1;
            while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
            if (!junk(start, e - start)) break;
            e = start;
        }
        if (e - b > 2 && bar(b, false) && s[b + 1] == ' ') b += 2, again = true;
        if (e - b > 2 && bar(e - 1, true) && s[e - 2] == ' ') e -= 2, again = true;
    }
    return std::string(s.substr(b, e - b));
}

// A street with its number, a postcode, a phone number: three digits in a row, or a word that ends
// as streets do ("Hauptstr.", "Kalverstraat", "Mühlweg").
bool is_address(std::string_view f) {
    for (std::size_t i = 0; i + 2 < f.size(); ++i)
        if (is_digit(f[i]) && is_digit(f[i + 1]) && is_digit(f[i + 2])) return true;
    static constexpr std::array<std::string_view, 9> kEnds = {"str",   "str.", "strasse", "straat", "weg",
                                                              "gasse", "laan", "plein",   "allee"};
    for (std::size_t i = 0; i < f.size();) {
        std::size_t j = i;
        while (j < f.size() && f[j] != ' ') ++j;
        const std::string_view word = f.substr(i, j - i);
        for (std::string_view end : kEnds)
            if (word.size() > end.size() + 2 && word.ends_with(end)) return true;
        i = j + 1;
    }
    return false;
}

std::optional<std::pair<std::string, double>> vendor_of(const std::vector<Line>& lines) {
    const std::size_t look = std::min<std::size_t>(lines.size(), 8);
    std::optional<std::pair<std::string, double>> lower;  // the first line without capitals
    for (std::size_t i = 0; i < look; ++i) {
        const Line& line = lines[i];
        std::string_view f = line.fold;
        // "Welcome to Acme": the business is named after the greeting.
        for (std::string_view greeting :
             {"welcome to ", "willkommen bei ", "bienvenue chez ", "bienvenido a ", "benvenuti da ", "welkom bij "}) {
            const auto at = f.find(greeting);
            if (at != std::string_view::npos) {
                std::string name = clean_vendor(std::string_view(line.raw).substr(at + greeting.size()));
                if (name.size() >= 2) return std::pair{name, 0.8};
            }
        }
        if (has_any(f, kNotVendor) || has_any(f, kNotVendorToo) || f.find('@') != std::string_view::npos ||
            is_address(f))
            continue;
        if (!line.amounts.empty() || letter_share(f) < 0.6) continue;
        std::vector<FoundDate> dates;
        dates_of(line, i, false, dates);
        if (!dates.empty()) continue;
        std::string name = clean_vendor(line.raw);
        std::size_t letters = 0;
        for (char c : name) letters += is_alpha(c) || static_cast<unsigned char>(c) >= 0x80;
        if (letters < 3) continue;
        std::pair found{name, i == 0 ? 0.8 : i < 3 ? 0.6 : 0.4};
        // A business prints its name with capitals; OCR's reading of a photo's edge ("ee cece")
        // has none, so a later line that has them is the name.
        if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return found;
        if (!lower) lower = std::move(found);
    }
    return lower;
}

// ---- the grand total -------------------------------------------------------------------------

bool is_tendered(const Line& line) { return has_any(line.fold, kTendered) || has_any(line.fold, kChange); }

bool is_total(const Line& line) {
    const std::string& f = line.fold;
    if (!has_any(f, kStrongTotal) && !has_any(f, kTotal)) return false;
    if (has_any(f, kSubtotal) || has_any(f, kNotAmount) || has_any(f, kChange)) return false;
    // "Total (Inclusive of GST)", "TOTAL TTC", "Summe inkl. MwSt" are totals; "Total VAT" is not.
    if (has_any(f, kTax) && !has_any(f, kInclusive)) return false;
    if (has_any(f, kTendered) && !has_any(f, kStrongTotal)) return false;
    return true;
}

// The line's amount: its last, or the first of the next line when the label stands alone.
std::optional<std::int64_t> line_amount(const std::vector<Line>& lines, std::size_t i) {
    if (!lines[i].amounts.empty()) return lines[i].amounts.back().cents;
    if (i + 1 < lines.size() && !lines[i + 1].amounts.empty() && lines[i + 1].amounts.size() == 1 &&
        letter_share(lines[i + 1].fold) < 0.5)
        return lines[i + 1].amounts.front().cents;
    return std::nullopt;
}

}  // namespace

ReadFields read_receipt_text(std::string_view text) {
    ReadFields out;
    const std::vector<Line> lines = split_lines(text);

    // Tax lines, and the amounts the receipt's own arithmetic is made of.
    std::vector<FoundTax> taxes;
    std::optional<std::int64_t> subtotal, tendered, change;
    bool tax_table = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const std::string& f = line.fold;
        const bool taxed = has_any(f, kTax) && !has_any(f, kInclusive);
        // A table's rows: "A 19,00% 8,40 1,60 10,00" under a head naming the tax.
        const bool row = tax_table && !line.rates.empty() && line.amounts.size() >= 2;
        if ((taxed && !is_total(line)) || row) {
            if (taxed && line.amounts.empty()) tax_table = true;
            if (auto t = tax_of(line)) {
                const bool seen = std::any_of(taxes.begin(), taxes.end(), [&](const FoundTax& o) {
                    return o.rate == t->rate && o.tax == t->tax && o.net == t->net;
                });
                // A tax line naming a rate but no amount of it is a head, not a line.
                if (!seen && !(t->tax && *t->tax == 0 && !t->rate)) taxes.push_back(*t);
            }
            continue;
        }
        if (line.amounts.empty()) continue;
        if (has_any(f, kSubtotal) && !has_any(f, kTax) && !subtotal) subtotal = line.amounts.back().cents;
        if (has_any(f, kChange))
            change = line.amounts.back().cents;
        else if (has_any(f, kTendered) && !is_total(line) && !tendered)
            tendered = line.amounts.back().cents;
    }

    std::int64_t tax_sum = 0, net_sum = 0;
    bool nets = !taxes.empty();
    for (const FoundTax& t : taxes) {
        tax_sum += t.tax.value_or(0);
        if (t.net)
            net_sum += *t.net;
        else
            nets = false;
    }

    // Total candidates, scored by their label and by the arithmetic that confirms them.
    struct Candidate {
        std::int64_t cents;
        int score;
        bool confirmed;
    };
    std::vector<Candidate> candidates;
    std::int64_t largest = 0;
    for (const Line& line : lines)
        if (!is_tendered(line))
            for (const Number& n : line.amounts) largest = std::max(largest, n.cents);
    auto confirmed = [&](std::int64_t c) {
        return (subtotal && !taxes.empty() && *subtotal != c && near(*subtotal + tax_sum, c)) ||
               (nets && near(net_sum + tax_sum, c, 1 + static_cast<std::int64_t>(taxes.size()))) ||
               (tendered && change && near(*tendered - *change, c)) || (tendered && !change && *tendered == c);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_total(lines[i])) continue;
        auto amount = line_amount(lines, i);
        if (!amount || *amount <= 0) continue;
        int score = has_any(lines[i].fold, kStrongTotal) ? 3 : 2;
        const bool ok = confirmed(*amount);
        if (ok) score += 3;
        if (*amount == largest) score += 1;
        candidates.push_back({*amount, score, ok});
    }
    if (candidates.empty()) {
        // No label read: what the arithmetic gives, else the largest amount.
        if (tendered && change && *tendered > *change)
            candidates.push_back({*tendered - *change, 2, true});
        else if (nets && net_sum > 0)
            candidates.push_back({net_sum + tax_sum, 1, true});
        else if (largest > 0)
            candidates.push_back({largest, 0, false});
    }
    if (!candidates.empty()) {
        const auto best = std::max_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            return a.score != b.score ? a.score < b.score : a.cents < b.cents;
        });
        out.fields.amount = to_money(best->cents);
        out.confidence.amount = best->score >= 6   ? 0.95
                                : best->score >= 4 ? 0.85
                                : best->score >= 3 ? 0.7
                                : best->score >= 2 ? 0.55
                                : best->score >= 1 ? 0.4
                                                   : 0.25;
    }

    // Currency first: the order of an ambiguous date depends on it.
    const CurrencyGuess currency = currency_of(lines);
    out.fields.currency = currency.code;
    out.confidence.currency = currency.confidence;

    std::vector<FoundDate> dates, due_dates;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& f = lines[i].fold;
        dates_of(lines[i], i, has_any(f, kDateLabel), has_any(f, kDueDate) ? due_dates : dates);
    }
    if (!dates.empty()) {
        // The receipt's other dates (its due dates too) decide an ambiguous one's order; then its currency.
        bool day_first = !(currency.code == "USD");
        due_dates.insert(due_dates.end(), dates.begin(), dates.end());
        for (const FoundDate& d : due_dates)
            if (!d.ambiguous && d.day > 12 && d.month <= 12) {
                day_first = !d.month_first;
                break;
            }
        const auto pick = std::find_if(dates.begin(), dates.end(), [](const FoundDate& d) { return d.labelled; });
        FoundDate d = pick != dates.end() ? *pick : dates.front();
        double confidence = (d.labelled ? 0.9 : 0.75) - (d.repaired ? 0.1 : 0);
        if (d.ambiguous) {
            if (!day_first) std::swap(d.day, d.month);
            confidence -= 0.2;
        }
        if (valid_date(d.year, d.month, d.day)) {
            out.fields.expense_date = iso_date(d);
            out.confidence.expense_date = confidence;
        }
    }

    if (auto vendor = vendor_of(lines)) {
        out.fields.vendor = vendor->first;
        out.confidence.vendor = vendor->second;
    }

    // A tax line with its rate but one amount: the net is the subtotal the rate explains, or the
    // total less the tax when the prices include it.
    const std::optional<std::int64_t> total =
        out.fields.amount ? std::optional(std::llround(*out.fields.amount * 100)) : std::nullopt;
    if (taxes.size() == 1 && !taxes[0].consistent && taxes[0].rate && taxes[0].tax) {
        FoundTax& t = taxes[0];
        for (const auto& net : {subtotal, total ? std::optional(*total - *t.tax) : std::nullopt})
            if (net && *net > *t.tax && near(tax_at(*net, *t.rate), *t.tax, 1 + *net / 2000)) {
                t.net = *net;
                t.consistent = true;
                net_sum = *net;
                break;
            }
    }
    bool all_consistent = !taxes.empty();
    for (const FoundTax& t : taxes) {
        out.fields.tax.push_back({t.rate, t.net ? std::optional(to_money(*t.net)) : std::nullopt,
                                  t.tax ? std::optional(to_money(*t.tax)) : std::nullopt});
        all_consistent = all_consistent && t.consistent;
    }
    if (!taxes.empty()) {
        const bool adds_up = out.fields.amount && nets &&
                             near(net_sum + tax_sum, std::llround(*out.fields.amount * 100),
                                  1 + static_cast<std::int64_t>(taxes.size()));
        out.confidence.tax = adds_up ? 0.9 : all_consistent ? 0.75 : 0.45;
    }
    return out;
}

}  // namespace expenses
