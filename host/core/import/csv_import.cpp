/*
 * Turns the bytes of a CSV file into an ImportPreview: rows with an expense or an error, each
 * marked as income, card payment or duplicate. read_preview checks the size and encoding and picks
 * the separator, then parse feeds the text to libcsv, whose callbacks fill one Collector. The
 * Collector holds lines back until it knows the header and the mapping, and keeps the mapped cells
 * as plain text. Amounts and dates are converted after the last line, because the decimal mark,
 * the date order and the meaning of the signs are decided from the file as a whole. Duplicates are
 * marked last, against StoredKeys, which load_stored_keys fills from the database beforehand.
 */
#include "import/csv_import.hpp"

#include "db/connection.hpp"
#include "platform/platform.hpp"
#include "commands/tax.hpp"
#include "db/statement.hpp"
#include "import/row_details.hpp"
#include "text/text_format.hpp"
#include "text/utf8.hpp"

#include <csv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <span>
#include <tuple>

namespace expenses {

namespace {

constexpr std::string_view kEmpty = "The file is empty.";
constexpr std::string_view kOnlyHeader = "The file has no lines after its header.";
constexpr std::string_view kBinary = "This is not a CSV file: it holds binary data.";
constexpr std::string_view kTooLarge = "The file is larger than 100 MB.";
// What this program's export writes first; such a file is read with the export's own rules.
constexpr std::string_view kOwnHeader = "Date,Category,Vendor,Amount,Payment Method,Notes";
// A header is looked for among this many first records (bank files put account details above it).
constexpr std::size_t kHeaderSearch = 30;
// The mapping is checked against this many first data lines.
constexpr std::size_t kMappingSample = 100;
// libcsv is fed at most this much at a time, so that a line is measured before it is all held.
constexpr std::size_t kFeedBytes = 64 * 1024;

// The limit is written out in the text and not derived from kMaxImportLineBytes, so the two have
// to be changed together.
std::string line_too_long(std::size_t line) { return "Line " + std::to_string(line) + " is longer than 1 MB."; }

// NUL bytes, or many other control bytes near the start: an image, an archive, a spreadsheet.
bool holds_binary(std::string_view text) {
    // One NUL anywhere in the text is enough. This also turns away UTF-16 files, where plain Latin
    // letters carry a zero byte each.
    if (text.find('\0') != std::string_view::npos) return true;
    const std::string_view head = text.substr(0, 64 * 1024);
    std::size_t controls = 0;
    for (const char c : head) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A) ++controls;
    }
    // Both conditions must hold, so that a few stray control bytes do not condemn a small file. In
    // a head of 500 bytes, 8 controls pass and 9 do not (900 > 500); in a full head of 65536 bytes
    // it takes 656.
    return controls > 8 && controls * 100 > head.size();
}

// The separator that the first lines use most: ';', tab or ','. Quoted text is skipped.
char detect_separator(std::string_view text) {
    constexpr std::array<char, 3> kCandidates{';', '\t', ','};
    // `line_count` counts within the current line, and `best` keeps the highest count that a
    // single line reached. Totals are not used: with "a;b;c" followed by "1,5;2;3", ';' reaches 2
    // and ',' reaches 1, so ';' wins.
    std::array<std::size_t, 3> best{}, line_count{};
    bool quoted = false;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size() && i < 256 * 1024 && lines < 20; ++i) {
        const char c = text[i];
        // A doubled quote inside quoted text flips the state twice and so leaves it as it was.
        // Line breaks inside quotes are skipped too and do not count towards the 20 lines.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') {
            ++lines;
            line_count.fill(0);
            continue;
        }
        for (std::size_t k = 0; k < kCandidates.size(); ++k) {
            if (c == kCandidates[k]) best[k] = std::max(best[k], ++line_count[k]);
        }
    }
    // The comma is the starting pick and the others must beat it outright, so a tie with the
    // comma, or a file with no separator at all, gives ','. Between ';' and tab a tie goes to ';',
    // which is tried first.
    std::size_t pick = 2;
    for (std::size_t k = 0; k < kCandidates.size(); ++k) {
        if (best[k] > best[pick]) pick = k;
    }
    return kCandidates[pick];
}

// Owns a libcsv parser.
class CsvParser {
public:
    CsvParser(char separator, bool trim_spaces) {
        // Option 0 leaves libcsv's strict mode off: a stray quote is taken as text and does not
        // end the parse with an error.
        csv_init(&p_, 0);
        csv_set_delim(&p_, static_cast<unsigned char>(separator));
        // Spaces around an unquoted bank field mean nothing (and are trimmed later anyway); in our
        // own export they are part of the text. A tab is never a space here: it may separate.
        csv_set_space_func(&p_, trim_spaces ? [](unsigned char c) { return c == ' ' ? 1 : 0; }
                                            : [](unsigned char) { return 0; });
        // The buffer for the field being read grows in steps of this many bytes.
        csv_set_blk_size(&p_, 4096);
    }
    ~CsvParser() { csv_free(&p_); }
    // A copy would share the field buffer, and both destructors would free it.
    CsvParser(const CsvParser&) = delete;
    CsvParser& operator=(const CsvParser&) = delete;

    csv_parser* get() { return &p_; }
    // Whether part of a record has been read and not yet ended.
    bool in_record() const { return p_.pstate != 0; }
    // Bytes of the field being read that on_field has not received yet. Collector::current_bytes
    // counts the fields already handed over, so the size of an unfinished record is the sum of the
    // two.
    std::size_t pending_bytes() const { return p_.entry_pos; }

private:
    csv_parser p_{};
};

// A data line, as far as the preview needs it: the mapped fields only.
struct Record {
    std::size_t line = 0;
    // The number of fields the record really had, blank ones included; make_row compares it with
    // the header's count.
    std::size_t fields = 0;
    bool extra_fields_empty = true;  // beyond the header's count (a trailing separator)
    // Indexed like kMappingFields. A field with no column, or whose column lies beyond the end of
    // a short record, stays empty.
    std::array<std::string, kMappingFields.size()> values;
};

// Collects the records libcsv hands over, finds the header and keeps what the rows need.
struct Collector {
    // Must be set before parse, as must `own_export`, which also decides how the parser treats
    // spaces. The options are not copied and have to outlive the parsing.
    const ImportOptions* options = nullptr;
    bool own_export = false;

    // The record being read.
    std::vector<std::string> current;
    // How many strings of `current` belong to this record. The vector is not shrunk between
    // records, to reuse its strings, so those past this count are left over from earlier ones.
    std::size_t field_count = 0;
    std::size_t current_bytes = 0;
    std::size_t record_line = 0;  // 0: not known yet (the record began in the piece being fed)
    std::size_t piece_line = 0;   // the line of the piece being fed

    // Records seen before the header is known.
    std::vector<std::pair<std::size_t, std::vector<std::string>>> before_header;
    bool header_found = false;
    std::vector<std::string> columns;
    // 0 until a header is taken, and still 0 afterwards when the file has no header line.
    std::size_t header_line = 0;
    Mapping mapping;
    // Set once the mapping comes from the options or from detection. Until then add_record puts
    // data lines in `sample` and not in `records`.
    bool mapping_settled = false;
    std::array<bool, kMappingFields.size()> excel_quote{};  // the field's texts start with a "'" to drop
    std::vector<std::pair<std::size_t, std::vector<std::string>>> sample;  // data lines before it is
    std::vector<Record> records;

    std::string error;   // a whole-file error: parsing stops
    bool failed = false; // a C++ exception in a callback (out of memory)

    void field(const void* data, std::size_t size) {
        if (record_line == 0) record_line = piece_line;
        current_bytes += size;
        if (field_count == current.size()) current.emplace_back();
        current[field_count++].assign(static_cast<const char*>(data), size);
    }

    void end_record() {
        if (record_line == 0) record_line = piece_line;
        const std::size_t line = record_line;
        // The counters are reset before any of the returns below, so that a skipped or refused
        // record leaves nothing behind for the next one.
        record_line = 0;
        current_bytes = 0;
        const std::size_t count = field_count;
        field_count = 0;
        if (!error.empty()) return;
        // A line of separators only (bank files put them around a footer) is no line.
        bool any = false;
        for (std::size_t i = 0; i < count && !any; ++i) any = !trim_white_space(current[i]).empty();
        if (!any) return;
        const std::span<const std::string> fields(current.data(), count);
        if (!header_found) {
            std::vector<std::string> copy(fields.begin(), fields.end());
            // The names alone are judged here, since no data has been seen yet. Once a header is
            // found, the lines collected above it are dropped.
            if (is_header(copy)) {
                before_header.clear();
                take_header(line, std::move(copy));
            } else {
                before_header.emplace_back(line, std::move(copy));
                // After 30 records with some text and no header among them, the search ends and
                // the first of them decides. A shorter file gets there through the call at the end
                // of parse.
                if (before_header.size() == kHeaderSearch) settle_header();
            }
            return;
        }
        add_record(line, fields);
    }

    // In our own export the first record that is not blank is the header. Elsewhere a line counts
    // as one when its names give a date column and a money column.
    bool is_header(const std::vector<std::string>& fields) const {
        return own_export ? header_line == 0 : mapping_is_complete(detect_mapping(fields));
    }

    // No line named the columns: the first one is taken as the header, the others are data; unless
    // it holds a date and an amount itself, and then the file has no header (columns without names).
    void settle_header() {
        if (header_found || before_header.empty()) return;
        auto pending = std::move(before_header);
        before_header.clear();
        const bool headerless = !own_export && looks_like_data(pending[0].second);
        const std::size_t first = headerless ? 0 : 1;
        // Without a header the columns get as many empty names as the first line has fields, and
        // header_line 0. Detection then has nothing but the values to go by.
        take_header(headerless ? 0 : pending[0].first,
                    headerless ? std::vector<std::string>(pending[0].second.size()) : std::move(pending[0].second));
        // Starts at the first line itself when there is no header, so that it is kept as data.
        // Stops at once if take_header found that a chosen column does not exist.
        for (std::size_t i = first; i < pending.size() && error.empty(); ++i)
            add_record(pending[i].first, pending[i].second);
    }

    // True when one cell reads as a date and a different cell reads as an amount and also shows a
    // decimal mark. A number without a mark that decimal_mark_of recognises does not count,
    // however well it reads.
    static bool looks_like_data(const std::vector<std::string>& fields) {
        std::optional<std::size_t> date;
        for (std::size_t i = 0; i < fields.size() && !date; ++i) {
            if (!trim_white_space(fields[i]).empty() && !read_date(fields[i]).bad()) date = i;
        }
        if (!date) return false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i != *date && decimal_mark_of(fields[i]) && read_amount(fields[i], '.')) return true;
        }
        return false;
    }

    void take_header(std::size_t line, std::vector<std::string> fields) {
        header_found = true;
        header_line = line;
        columns = std::move(fields);
        if (own_export) {
            for (auto& name : columns) name = std::string(trim_white_space(name));
        }
        if (!options->mapping) return;  // detected once the first lines are read
        // A mapping chosen by the caller is taken as it is, with no check against the values. As
        // it is settled at once, data lines go straight to `records`.
        mapping = *options->mapping;
        mapping_settled = true;
        for (const auto& f : kMappingFields) {
            const auto& col = mapping.*f.column;
            // Columns count from 0: a file with 6 columns accepts 0 to 5, and 6 is an error for
            // the whole file.
            if (col && *col >= columns.size()) {
                error = "The mapping names column " + std::to_string(*col) + ", but the file has " +
                        std::to_string(columns.size()) + " columns.";
                return;
            }
        }
    }

    // Our own export is read by its names alone; a bank's columns are checked against their values.
    void settle_mapping() {
        // Runs when the sample is full, and again from parse for files with fewer data lines. The
        // second call has nothing to do if the first settled the mapping.
        if (mapping_settled || !header_found) return;
        std::vector<std::vector<std::string>> lines;
        lines.reserve(sample.size());
        // The texts move to `lines`, while `sample` keeps the line numbers. The two stay in step
        // by index, which the loop at the end relies on.
        for (auto& [line, fields] : sample) lines.push_back(std::move(fields));
        mapping = own_export ? detect_mapping(columns) : detect_mapping(columns, lines);
        // Must be set before the held lines are added again below; otherwise add_record would put
        // them back in `sample`.
        mapping_settled = true;
        // Some banks put an apostrophe before every text so that a spreadsheet keeps it as text
        // ("'TESCO STORES"): where every value of a column starts with one, it is dropped.
        for (std::size_t k = 0; k < kMappingFields.size() && !own_export && !lines.empty(); ++k) {
            const auto& col = mapping.*kMappingFields[k].column;
            if (!col) continue;
            std::size_t filled = 0, quoted = 0;
            for (const auto& fields : lines) {
                // A record too short to have the column counts as empty there.
                const std::string_view text = *col < fields.size() ? trim_white_space(fields[*col]) : "";
                filled += !text.empty();
                quoted += text.starts_with('\'');
            }
            // Empty values have no say: "'TESCO", "" and "'SHELL" give 2 filled and 2 quoted, so
            // the apostrophe is dropped. One filled value without it keeps the apostrophe for the
            // whole column.
            excel_quote[k] = filled > 0 && quoted == filled;
        }
        for (std::size_t i = 0; i < sample.size(); ++i) add_record(sample[i].first, lines[i]);
        sample.clear();
    }

    void add_record(std::size_t line, std::span<const std::string> fields) {
        if (!mapping_settled) {
            sample.emplace_back(line, std::vector<std::string>(fields.begin(), fields.end()));
            // The line just stored is part of the sample, and settle_mapping passes it on to
            // `records` with the others; hence the return without adding it here.
            if (sample.size() == kMappingSample) settle_mapping();
            return;
        }
        Record r;
        r.line = line;
        r.fields = fields.size();
        // Only the fields past the header's count are looked at. Blank ones come from a trailing
        // separator and are allowed; text there makes make_row refuse the line.
        for (std::size_t i = columns.size(); i < fields.size(); ++i) {
            if (!trim_white_space(fields[i]).empty()) r.extra_fields_empty = false;
        }
        for (std::size_t k = 0; k < kMappingFields.size(); ++k) {
            const auto& col = mapping.*kMappingFields[k].column;
            if (col && *col < fields.size()) r.values[k] = fields[*col];
        }
        records.push_back(std::move(r));
    }
};

void on_field(void* data, std::size_t size, void* self) {
    auto* c = static_cast<Collector*>(self);
    if (c->failed) return;
    // libcsv is C code, and an exception must not pass through it. It is noted in `failed`, and
    // parse throws again once csv_parse has returned.
    try {
        c->field(data ? data : "", size);
    } catch (...) {
        c->failed = true;
    }
}

// The unused number is the character that ended the record, or -1 when csv_fini ended it.
void on_record(int, void* self) {
    auto* c = static_cast<Collector*>(self);
    if (c->failed) return;
    try {
        c->end_record();
    } catch (...) {
        c->failed = true;
    }
}

// Feeds the whole text to libcsv a line (or kFeedBytes) at a time, so that every record knows the
// line it starts on and no line or record above the limit is ever held whole.
std::expected<void, std::string> parse(std::string_view text, char separator, Collector& c) {
    CsvParser parser(separator, !c.own_export);
    // `line` counts lines of the file, including those inside quoted texts, so the numbers match
    // what an editor shows. `line_bytes` is the part of the current line fed so far.
    std::size_t line = 1, line_bytes = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // A line ends at LF, CRLF or a lone CR (old Mac files).
        std::size_t nl = at;
        while (nl < text.size() && text[nl] != '\n' && text[nl] != '\r') ++nl;
        if (nl == text.size()) nl = std::string_view::npos;
        // CRLF must count as one line end. In "a\r\nb" the break is at 1 and the line ends at 3;
        // with a lone CR it would end at 2. Text with no break left ends at the end of the file.
        const std::size_t line_end = nl == std::string_view::npos                           ? text.size()
                                     : text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n' ? nl + 2
                                                                                                        : nl + 1;
        // A longer line goes in several pieces: 150 KiB as 64, 64 and 22. The length checks below
        // run after each piece, so an endless line is stopped soon after it passes the limit.
        const std::size_t end = std::min(line_end, at + kFeedBytes);
        c.piece_line = line;
        csv_parse(parser.get(), text.data() + at, end - at, on_field, on_record, &c);
        // Looked at before `error`, because a callback that threw may have left the collector half
        // updated.
        if (c.failed) throw std::bad_alloc();
        if (!c.error.empty()) return std::unexpected(c.error);
        if (csv_error(parser.get()) != CSV_SUCCESS) throw std::bad_alloc();  // its only failure outside strict mode
        line_bytes += end - at;
        // The record has begun but no field of it has ended, so no callback has noted its line. It
        // must be noted now, before `line` moves on.
        if (parser.in_record() && c.record_line == 0) c.record_line = line;
        if (line_bytes > kMaxImportLineBytes) return std::unexpected(line_too_long(line));
        // A record can be too long though each of its lines is short: an opening quote that is
        // never closed swallows line after line. The message names the line where the record
        // began.
        if (parser.in_record() && c.current_bytes + parser.pending_bytes() > kMaxImportLineBytes)
            return std::unexpected(line_too_long(c.record_line));
        // Only the piece that reaches the line break ends the line. The earlier pieces of a long
        // line keep its number and add to its length.
        if (end == line_end && nl != std::string_view::npos) {
            ++line;
            line_bytes = 0;
        }
        at = end;
    }
    // Hands over a last record that has no line break after it.
    csv_fini(parser.get(), on_field, on_record, &c);
    if (c.failed) throw std::bad_alloc();
    if (!c.error.empty()) return std::unexpected(c.error);
    // The header has to be settled first, since settle_mapping does nothing without one. Both
    // calls serve short files, which end before 30 records or 100 data lines have been seen.
    c.settle_header();
    if (!c.error.empty()) return std::unexpected(c.error);
    c.settle_mapping();
    return {};
}

// Gives the position of a field in kMappingFields, and so in Record::values. An unknown name gives
// the size of the table, one past the last valid index, so the names below must match the table
// exactly.
constexpr std::size_t index_of(std::string_view name) {
    for (std::size_t k = 0; k < kMappingFields.size(); ++k) {
        if (kMappingFields[k].name == name) return k;
    }
    return kMappingFields.size();
}
// Looked up by name at compile time, so that reordering kMappingFields needs no change here.
constexpr std::size_t kDate = index_of("date"), kVendor = index_of("vendor"), kAmount = index_of("amount"),
                      kDebit = index_of("debit"), kCredit = index_of("credit"), kCategory = index_of("category"),
                      kPayment = index_of("payment_method"), kNotes = index_of("notes"), kFee = index_of("fee"),
                      kDirection = index_of("direction"), kTax = index_of("tax"), kTaxRate = index_of("tax_rate"),
                      kNet = index_of("net"), kOriginalAmount = index_of("original_amount"),
                      kOriginalCurrency = index_of("original_currency"), kExchangeRate = index_of("exchange_rate");

// The text by which two expenses count as the same. The separator byte keeps the parts apart:
// without it, amount 1 with vendor "23 Shop" and amount 12 with vendor "3 Shop" would give the
// same key. Stored expenses and file lines must both be keyed here, or equal ones would not meet.
std::string key_of(std::string_view date, double amount, std::string_view vendor) {
    std::string key(date);
    key.push_back('\x1f');
    append_plain_decimal(key, amount);
    key.push_back('\x1f');
    key.append(vendor);
    return key;
}

// What the whole file says about how to read its values.
struct FileReading {
    std::optional<DateOrder> date_order;
    // The dates leave the order open, and the preview then reports "ask" as long as no order is
    // set.
    bool date_order_ambiguous = false;
    char decimal_mark = '.';
};

// Words of a line that pays the card off, and of one that gives money back on it (lower case).
constexpr std::string_view kCardPaymentWords[] = {"payment",   "thank you", "autopay", "paiement", "pago",
                                                  "pagamento", "betaling",  "zahlung", "ausgleich"};
// Looked for in the vendor only, while the payment words are looked for in the notes as well.
constexpr std::string_view kRefundWords[] = {"refund",     "return",        "credit",        "erstattung",
                                             "gutschrift", "remboursement", "reembolso",     "devolucion",
                                             "rimborso",   "storno",        "terugbetaling", "estorno"};

// Finds a word anywhere in the text, even inside a longer one: "payment" is found in "PAYMENTS".
// Only the letters A to Z are lowered, so the words themselves must be in lower case.
bool names_any(std::string_view text, std::span<const std::string_view> words) {
    std::string lower(text);
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return std::any_of(words.begin(), words.end(),
                       [&lower](std::string_view w) { return lower.find(w) != std::string::npos; });
}

bool names_card_payment(const ExpenseInput& e) {
    return names_any(e.vendor, kCardPaymentWords) || names_any(e.notes, kCardPaymentWords);
}

// With one amount column of a bank's file: whether the amounts are charges (a card statement:
// charges positive, and the few negative lines pay the card or refund). `positive` holds each
// row's sign, 0 for a row that cannot be read.
bool amounts_are_charges(const std::vector<ImportRow>& rows, const std::vector<std::int8_t>& positive) {
    // Rows with sign 0 count on neither side.
    std::size_t up = 0, down = 0;
    for (const auto p : positive) {
        up += p > 0;
        down += p < 0;
    }
    // Clear cases first. With 12 positive and 4 negative lines the amounts are charges (12 >= 3 *
    // 4); with 5 and 5 they are not. With 8 and 4 the signs do not settle it, and the words of the
    // negative lines decide.
    if (down == 0 || up >= 3 * down) return true;
    if (up <= down) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // make_row sets a sign only for a row that also gets its expense, so a sign below 0 means
        // there is an expense to look at.
        if (positive[i] < 0 &&
            (names_card_payment(*rows[i].expense) || names_any(rows[i].expense->vendor, kRefundWords)))
            return true;
    }
    return false;
}

FileReading read_file_conventions(const Collector& c, const ImportOptions& options, char separator) {
    FileReading f;
    const Mapping& m = c.mapping;
    // Each money cell with a recognisable mark is one vote, so a few odd cells do not change how
    // the rest are read.
    std::size_t comma = 0, point = 0;
    for (const auto& r : c.records) {
        for (const std::size_t k : {kAmount, kDebit, kCredit}) {
            if (const auto mark = decimal_mark_of(r.values[k])) ++(*mark == ',' ? comma : point);
        }
    }
    // The majority decides. On a tie, or with no votes, a ';' separator points to a decimal comma,
    // as such files leave the comma free for the amounts; any other separator gives a point.
    f.decimal_mark = c.own_export ? '.' : comma > point ? ',' : point > comma ? '.' : separator == ';' ? ',' : '.';
    DateOrderVote vote;
    if (m.date) {
        // All the dates vote before make_row reads the first one, because a date such as
        // 03/04/2024 does not show by itself whether the day or the month comes first.
        for (const auto& r : c.records) vote.add(read_date(r.values[kDate]));
    }
    std::tie(f.date_order, f.date_order_ambiguous) = vote.result(options.date_order);
    return f;
}

// Reads, for example, "5 fields where the header has 6".
std::string field_count_error(std::size_t fields, std::size_t header) {
    return std::to_string(fields) + (fields == 1 ? " field" : " fields") + " where the header has " +
           std::to_string(header);
}

// One record as a row: its expense and direction, or why it cannot be read.
// `sign`: with one amount column of a bank's file, the amount's sign; money in and out are settled
// once the file's convention is known.
ImportRow make_row(Record& r, const Collector& c, const FileReading& f, const StoredKeys& stored, std::int8_t& sign) {
    ImportRow row;
    row.line = r.line;
    const Mapping& m = c.mapping;
    const std::size_t header = c.columns.size();
    // With a header of 6, a line of 7 fields passes if the last is blank, while a line of 5 is
    // refused: a missing field may have shifted the others into the wrong columns.
    if (r.fields < header || (r.fields > header && !r.extra_fields_empty)) {
        row.error = field_count_error(r.fields, header);
        return row;
    }
    if (!m.date) {
        row.error = "no column is chosen for the date";
        return row;
    }
    auto date = date_of_cell(r.values[kDate], f.date_order);
    if (!date) {
        row.error = std::move(date.error());
        return row;
    }

    double amount = 0;
    if (m.amount) {
        const auto value = amount_of_cell(r.values[kAmount], f.decimal_mark);
        if (!value) {
            row.error = value.error();
        } else {
            // The amount is kept without its sign. Which way the money goes is carried by `sign`,
            // or by `income` for our own export.
            amount = std::fabs(*value);
            const std::string_view direction = m.direction ? trim_white_space(r.values[kDirection]) : "";
            const auto out = direction_is_out(direction);
            if (c.own_export) {
                row.income = *value < 0;
            } else if (!direction.empty() && !out) {
                // A word that cannot be understood refuses the line, rather than letting the sign
                // of the amount decide. An empty cell does leave it to the sign.
                row.error = "direction " + quoted_for_error(direction) + " says neither money in nor out";
                return row;
            } else {
                // A direction word overrides the number's own sign: 12.50 marked as money out
                // gives -1, and marked as money in gives 1. read_preview turns this into `income`.
                sign = (out ? !*out : *value > 0) ? 1 : -1;
            }
        }
    } else if (m.debit || m.credit) {
        double out = 0, in = 0;
        bool any = false;
        // A blank cell is skipped, but one that is filled and unreadable refuses the line, even if
        // the other column holds a good amount.
        for (const std::size_t k : {kDebit, kCredit}) {
            const std::string_view text = r.values[k];
            if (trim_white_space(text).empty()) continue;
            any = true;
            const auto value = read_amount(text, f.decimal_mark);
            if (!value) {
                row.error = "bad amount " + quoted_for_error(text);
                return row;
            }
            (k == kDebit ? out : in) = std::fabs(*value);
        }
        if (!any) {
            row.error = "no amount";
        } else if (out > 0 && in > 0) {
            // A 0 in one column beside an amount in the other is fine: debit 0.00 and credit 20.00
            // is income of 20. Two amounts above 0 do not say which way the money went.
            row.error = "both a debit and a credit";
        } else if (out == 0 && in == 0) {
            row.error = "amount is 0";
        } else {
            amount = out > 0 ? out : in;
            row.income = in > 0;
        }
    } else {
        row.error = "no column is chosen for the amount";
    }
    // Some branches above set an error without returning; they all leave here, before an expense
    // is made.
    if (!row.error.empty()) return row;

    if (m.fee) {
        const auto fee = read_amount(r.values[kFee], f.decimal_mark);
        // A fee that is 0 or cannot be read is left out without refusing the line. It is not added
        // to the amount.
        if (fee && *fee != 0) row.fee = std::fabs(*fee);
    }
    ExpenseInput e;
    e.expense_date = *date;
    e.amount = amount;
    // For our own export the text is moved out of the record unchanged, spaces included, so each
    // field can be taken only once. Otherwise it is trimmed and loses one leading apostrophe where
    // settle_mapping found the column to be quoted: "'TESCO STORES" becomes "TESCO STORES".
    const auto text_of = [&](std::size_t k) {
        if (c.own_export) return std::move(r.values[k]);
        std::string_view text = trim_white_space(r.values[k]);
        if (c.excel_quote[k] && text.starts_with('\'')) text.remove_prefix(1);
        return std::string(text);
    };
    e.vendor = text_of(kVendor);
    e.category = text_of(kCategory);
    e.payment_method = text_of(kPayment);
    e.notes = text_of(kNotes);
    // The cells go in by position, so their order must follow the members of DetailCells.
    const DetailCells cells{r.values[kTax],
                            r.values[kTaxRate],
                            r.values[kNet],
                            r.values[kOriginalAmount],
                            r.values[kOriginalCurrency],
                            r.values[kExchangeRate]};
    RowDetails details = details_from_cells(e.amount, cells, f.decimal_mark, stored.currency());
    row.details = std::move(details.details);
    row.warnings = std::move(details.warnings);
    // Set at the very end: a row has either an expense or an error, and the later steps skip rows
    // without an expense.
    row.expense = std::move(e);
    return row;
}

// A text as JSON, or null when it is empty.
void append_text_or_null(std::string& out, std::string_view text) {
    if (text.empty()) {
        out.append("null");
    } else {
        append_json_string(out, text);
    }
}

void append_text_array(std::string& out, const std::vector<std::string>& texts) {
    out.push_back('[');
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(out, texts[i]);
    }
    out.push_back(']');
}

void append_column(std::string& out, const std::optional<std::size_t>& col) {
    if (col) {
        out.append(std::to_string(*col));
    } else {
        out.append("null");
    }
}

// Declared here because read_csv_import below calls it before its definition.
std::expected<ImportPreview, std::string> read_preview(std::string_view bytes, const ImportOptions& options,
                                                       const StoredKeys& stored);

}  // namespace

std::string StoredKeys::key(std::string_view date, double amount, std::string_view vendor) {
    return key_of(date, amount, vendor);
}

// Fills an empty category or payment method from what is stored for the same vendor, and leaves
// filled ones alone. It works on a finished preview and is not called by read_csv_import. The
// duplicate marks stay valid, since date, amount and vendor do not change.
void suggest_from_payees(ImportPreview& preview, const StoredKeys& stored) {
    if (preview.own_export) return;
    for (auto& row : preview.rows) {
        if (!row.expense) continue;
        ExpenseInput& e = *row.expense;
        if (!e.category.empty() && !e.payment_method.empty()) continue;
        const auto* known = stored.vendors().find(e.vendor);
        if (!known) continue;
        if (e.category.empty()) e.category = known->category;
        if (e.payment_method.empty()) e.payment_method = known->payment_method;
    }
}

// Expenses that agree in date, amount and vendor share one key, so the set tells that such an
// expense exists, not how many.
void StoredKeys::add(std::string_view date, double amount, std::string_view vendor) {
    keys_.insert(key_of(date, amount, vendor));
}

bool StoredKeys::contains(std::string_view date, double amount, std::string_view vendor) const {
    return keys_.contains(key_of(date, amount, vendor));
}

std::expected<ImportPreview, std::string> read_csv_import(std::string_view bytes, const ImportOptions& options,
                                                          const StoredKeys& stored) {
    // Also catches the std::bad_alloc that parse throws when a callback failed, so running out of
    // memory becomes an ordinary error for the caller.
    try {
        return read_preview(bytes, options, stored);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("There is not enough memory to read the file."));
    }
}

namespace {

std::expected<ImportPreview, std::string> read_preview(std::string_view bytes, const ImportOptions& options,
                                                       const StoredKeys& stored) {
    if (bytes.size() > kMaxImportBytes) return std::unexpected(std::string(kTooLarge));
    std::string_view text = bytes;
    // Drops the UTF-8 byte order mark. Left in, it would become part of the first column's name,
    // and the comparison with kOwnHeader would fail.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (trim_white_space(text).empty()) return std::unexpected(std::string(kEmpty));
    // Has to come before the encoding step, which takes whatever is not valid UTF-8 for
    // Windows-1252 and would turn an image into text.
    if (holds_binary(text)) return std::unexpected(std::string(kBinary));

    ImportPreview preview;
    preview.encoding = "UTF-8";
    // `text` is only a view and points into this string after a conversion, so it is declared
    // outside the block to live as long as `text` is used.
    std::string converted;
    if (utf8_error(text)) {
        converted = windows_1252_to_utf8(text);
        text = converted;
        preview.encoding = "Windows-1252";
    }
    // Compared up to the line break and without a CR, so that an export saved with CRLF line ends
    // is still recognised. The match must be exact in spelling and order.
    const std::string_view first_line = text.substr(0, text.find('\n'));
    preview.own_export = (first_line.ends_with('\r') ? first_line.substr(0, first_line.size() - 1) : first_line) ==
                         kOwnHeader;
    // Our export always separates with commas, whatever its texts hold.
    preview.separator = preview.own_export ? ',' : detect_separator(text);

    Collector c;
    c.options = &options;
    c.own_export = preview.own_export;
    if (auto parsed = parse(text, preview.separator, c); !parsed) return std::unexpected(parsed.error());
    // Reached by a file that holds nothing but separators, such as ";;;": it has text, but no
    // record that counts.
    if (!c.header_found) return std::unexpected(std::string(kEmpty));
    if (c.records.empty()) return std::unexpected(std::string(kOnlyHeader));

    const FileReading f = read_file_conventions(c, options, preview.separator);
    preview.header_line = c.header_line;
    preview.mapping = c.mapping;
    preview.date_order = f.date_order;
    preview.date_order_ambiguous = f.date_order_ambiguous;
    preview.decimal_mark = f.decimal_mark;

    preview.rows.reserve(c.records.size());
    // One sign per row, at the same index. It stays 0 for rows with an error and wherever make_row
    // has settled `income` itself.
    std::vector<std::int8_t> signs(c.records.size(), 0);
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        preview.rows.push_back(make_row(c.records[i], c, f, stored, signs[i]));
        // Frees the cells as soon as the row is made, so that a large file is not held twice. The
        // vector keeps its size.
        c.records[i] = Record();
    }
    if (c.mapping.amount && !c.own_export) {
        // A direction column says which way each line goes: no sign convention to choose.
        const bool charges =
            !c.mapping.direction && (options.charges ? *options.charges : amounts_are_charges(preview.rows, signs));
        // Stays unset when a direction column decides, and the JSON then shows null.
        if (!c.mapping.direction) preview.charges = charges;
        for (std::size_t i = 0; i < preview.rows.size(); ++i) {
            ImportRow& row = preview.rows[i];
            if (signs[i] == 0) continue;
            // On a card statement 30 is an expense and -200 is money back; on an account statement
            // -30 is the expense and 200 the income. With a direction column `charges` is false,
            // which fits the signs make_row gives: 1 for in, -1 for out.
            row.income = charges ? signs[i] < 0 : signs[i] > 0;
            row.payment = charges && row.income && names_card_payment(*row.expense);
        }
    }

    // A line repeats an earlier one when date, amount and vendor agree and it goes the same way.
    std::unordered_set<std::string> seen_out, seen_in;
    seen_out.reserve(c.records.size());
    for (ImportRow& row : preview.rows) {
        if (!row.expense) continue;
        const ExpenseInput& e = *row.expense;
        std::string key = key_of(e.expense_date, e.amount, e.vendor);
        // Money in and money out are kept apart, so a refund of the same amount from the same shop
        // on the same day does not count as a repeat of the purchase.
        auto& seen = row.income ? seen_in : seen_out;
        // Stored expenses are compared with money out only. Of two equal lines in the file the
        // first stays unmarked, unless it is already stored, and the second is the duplicate.
        row.duplicate = (!row.income && stored.contains(e.expense_date, e.amount, e.vendor)) || seen.contains(key);
        // Added after the check, or each row would be a duplicate of itself.
        seen.insert(std::move(key));
    }
    // Moved out last, because make_row needs the number of columns.
    preview.columns = std::move(c.columns);
    return preview;
}

}  // namespace

std::expected<std::string, std::string> read_import_file(const std::string& path) {
    namespace fs = std::filesystem;
    // Marks the path as UTF-8. Built from plain chars, it would be read in the system's code page
    // on Windows, and names with accents would not be found.
    const fs::path file(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::unexpected("The file cannot be read: " + os_error_text(ec.value()));
    // Refused by size before the buffer is allocated.
    if (size > kMaxImportBytes) return std::unexpected(std::string(kTooLarge));
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(std::string("The file cannot be read: it cannot be opened"));
    // The size may have changed since it was asked: read at most one byte past the limit.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // If the file has shrunk since its size was asked, fewer bytes arrive and the unused zeros at
    // the end are cut off.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.peek() != std::char_traits<char>::eof()) {
        char more[64 * 1024];
        // The last read usually fills only part of the buffer and fails, yet its bytes count;
        // hence the test of gcount as well.
        while (in.read(more, sizeof more) || in.gcount() > 0) {
            bytes.append(more, static_cast<std::size_t>(in.gcount()));
            if (bytes.size() > kMaxImportBytes) return std::unexpected(std::string(kTooLarge));
        }
    }
    return bytes;
}

std::expected<StoredKeys, std::string> load_stored_keys(Connection& conn) {
    // The columns are read by position: 0, 1 and 5 below, and add_stored_vendor starts from column
    // 0. The order of the SELECT must not change without them.
    auto st = Statement::prepare(conn.get(),
                                 "SELECT vendor, expense_date, id, category, payment_method, amount FROM expenses");
    if (!st) return std::unexpected(st.error());
    StoredKeys keys;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // A value another program stored in a form this one never writes cannot match a line.
        auto vendor = st->text(0);
        auto date = st->text(1);
        auto amount = st->amount(5);
        if (date && amount && vendor) keys.add(*date, *amount, *vendor);
        // The vendor is handed over even when the row gave no key, since suggestions do not depend
        // on a readable date or amount.
        add_stored_vendor(keys.vendors(), *st, 0);
    }
    auto business = Statement::prepare(conn.get(), "SELECT currency FROM business WHERE id = 1");
    if (!business) return std::unexpected(business.error());
    auto has_business = business->step();
    if (!has_business) return std::unexpected(has_business.error());
    // With no business row the currency of the keys is left as it was.
    if (*has_business) {
        if (auto code = business->text(0)) keys.set_currency(std::string(*code));
    }
    // A file that no import with ids has written to has no such table.
    auto table =
        Statement::prepare(conn.get(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'import_ids'");
    if (!table) return std::unexpected(table.error());
    auto has_table = table->step();
    if (!has_table) return std::unexpected(has_table.error());
    // Without the table there are no ids to load, and the keys are complete. Preparing the query
    // below would fail on a missing table.
    if (!*has_table) return keys;
    // The join keeps only ids whose expense still exists, so the id of a deleted expense does not
    // count as imported.
    auto ids = Statement::prepare(conn.get(),
                                  "SELECT import_id FROM import_ids JOIN expenses ON expenses.id = "
                                  "import_ids.expense_id");
    if (!ids) return std::unexpected(ids.error());
    for (;;) {
        auto row = ids->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        if (auto id = ids->text(0)) keys.add_id(std::string(*id));
    }
    return keys;
}

std::expected<ImportOptions, std::string> import_options_from_json(std::string_view command,
                                                                   const nlohmann::json& args) {
    const auto error = [command](std::string_view key, std::string_view reason) {
        return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                               "`: " + std::string(reason));
    };
    ImportOptions options;
    // No object means no choices: the options stay unset, and the file itself decides. A key that
    // is absent or null below works the same way.
    if (!args.is_object()) return options;
    if (const auto it = args.find("mapping"); it != args.end() && !it->is_null()) {
        if (!it->is_object()) return error("mapping", "expected a map of fields to column numbers");
        Mapping m;
        for (const auto& [name, value] : it->items()) {
            const auto field = std::find_if(kMappingFields.begin(), kMappingFields.end(),
                                            [&name](const MappingField& f) { return f.name == name; });
            if (field == kMappingFields.end()) return error("mapping", "unknown field `" + name + "`");
            if (value.is_null()) continue;
            // The JSON library marks a number as signed or unsigned by how it was made, so a
            // signed one is accepted too if it is not negative. Whether the file has that column
            // is checked later, in take_header.
            if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
                return error("mapping", "expected a column number or null at field `" + name + "`");
            m.*field->column = value.get<std::size_t>();
        }
        // Set even when no field got a column. An empty map therefore switches detection off, and
        // the lines then fail with no column chosen for the date.
        options.mapping = m;
    }
    if (const auto it = args.find("date_order"); it != args.end() && !it->is_null()) {
        // A value that is not a string equals neither word and ends in the same error as an
        // unknown one.
        if (*it == "day_first") {
            options.date_order = DateOrder::day_first;
        } else if (*it == "month_first") {
            options.date_order = DateOrder::month_first;
        } else {
            return error("date_order", "expected \"day_first\" or \"month_first\"");
        }
    }
    if (const auto it = args.find("charges"); it != args.end() && !it->is_null()) {
        if (!it->is_boolean()) return error("charges", "expected true or false");
        options.charges = it->get<bool>();
    }
    return options;
}

void append_import_preview_json(std::string& out, const ImportPreview& p) {
    out.append("{\"format\":");
    append_json_string(out, p.format);
    out.append(",\"columns\":");
    append_text_array(out, p.columns);
    out.append(",\"header_line\":");
    out.append(std::to_string(p.header_line));
    out.append(",\"mapping\":{");
    // Each field is written, with null for one that has no column, so the reader finds the same
    // keys for every file.
    for (std::size_t k = 0; k < kMappingFields.size(); ++k) {
        if (k > 0) out.push_back(',');
        append_json_string(out, kMappingFields[k].name);
        out.push_back(':');
        append_column(out, p.mapping.*kMappingFields[k].column);
    }
    out.append("},\"date_order\":");
    if (p.date_order) {
        out.append(*p.date_order == DateOrder::day_first ? "\"day_first\"" : "\"month_first\"");
    } else {
        // "ask" means the file's dates fit both orders and someone has to choose; null means there
        // is no order to report.
        out.append(p.date_order_ambiguous ? "\"ask\"" : "null");
    }
    out.append(",\"separator\":");
    // A '\0' stands for no separator and is written as null, as is a missing decimal mark below.
    append_text_or_null(out, p.separator ? std::string_view(&p.separator, 1) : std::string_view());
    out.append(",\"decimal_mark\":");
    append_text_or_null(out, p.decimal_mark ? std::string_view(&p.decimal_mark, 1) : std::string_view());
    out.append(",\"encoding\":");
    append_json_string(out, p.encoding);
    out.append(",\"own_export\":");
    out.append(p.own_export ? "true" : "false");
    out.append(",\"charges\":");
    // Three values: null when there was no sign convention to choose, else whether positive
    // amounts are charges.
    out.append(!p.charges ? "null" : *p.charges ? "true" : "false");
    out.append(p.remembered ? ",\"remembered\":true" : ",\"remembered\":false");
    out.append(",\"rows\":[");
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const ImportRow& r = p.rows[i];
        if (i > 0) out.push_back(',');
        out.append("{\"line\":");
        out.append(std::to_string(r.line));
        out.append(",\"expense\":");
        if (r.expense) {
            const ExpenseInput& e = *r.expense;
            out.append("{\"expense_date\":");
            append_json_string(out, e.expense_date);
            out.append(",\"category\":");
            append_json_string(out, e.category);
            out.append(",\"vendor\":");
            append_json_string(out, e.vendor);
            out.append(",\"amount\":");
            append_json_number(out, e.amount);
            out.append(",\"payment_method\":");
            append_json_string(out, e.payment_method);
            out.append(",\"notes\":");
            append_json_string(out, e.notes);
            out.push_back('}');
        } else {
            out.append("null");
        }
        out.append(",\"error\":");
        append_text_or_null(out, r.error);
        out.append(r.duplicate ? ",\"duplicate\":true" : ",\"duplicate\":false");
        out.append(r.income ? ",\"income\":true" : ",\"income\":false");
        out.append(r.payment ? ",\"payment\":true" : ",\"payment\":false");
        out.append(",\"fee\":");
        if (r.fee) {
            append_json_number(out, *r.fee);
        } else {
            out.append("null");
        }
        out.append(",\"id\":");
        append_text_or_null(out, r.id);
        out.append(",\"details\":");
        append_details_json(out, r.details);
        out.append(",\"warnings\":");
        append_text_array(out, r.warnings);
        out.push_back('}');
    }
    out.append("]}");
}

}  // namespace expenses
