/*
 * Recognises a bank statement by its content and turns it into an ImportPreview. read_import calls
 * read_any, which hands CSV to its own reader; the other formats are first read into StatementLine
 * values, with the files of a ZIP joined into one list, and preview_statement makes a row of each.
 * A row carries either an error or an expense with its direction, details and duplicate mark.
 * Suggestions from payees are added last, to a preview that was read successfully.
 */
#include "import/statement_import.hpp"

#include "commands/tax_money.hpp"
#include "import/row_details.hpp"
#include "text/text_format.hpp"
#include "text/utf8.hpp"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>

namespace expenses {

namespace {

enum class Format { csv, zip, ofx, qif, camt053, mt940 };

Format format_of(std::string_view text) {
    // The signature is looked for at the very first byte, before white space is trimmed. The other
    // marks are searched in the first 4096 bytes, and a text with none of them is taken as CSV.
    if (text.starts_with("PK\x03\x04")) return Format::zip;
    const std::string_view head = trim_white_space(text.substr(0, 4096));
    if (head.starts_with("OFXHEADER") || head.find("<OFX>") != std::string_view::npos) return Format::ofx;
    if (head.starts_with("!Type:") || head.starts_with("!Account") || head.starts_with("!Option")) return Format::qif;
    if (head.starts_with('<') && head.find("BkToCstmrStmt") != std::string_view::npos) return Format::camt053;
    if (head.starts_with(":20:") || head.starts_with("{1:") || head.starts_with(":940:")) return Format::mt940;
    return Format::csv;
}

std::expected<std::vector<StatementLine>, std::string> read_lines(Format format, std::string_view text) {
    switch (format) {
        case Format::ofx: return read_ofx(text);
        case Format::qif: return read_qif(text);
        case Format::camt053: return read_camt053(text);
        // The default stands for MT940, so csv and zip must not get here; read_any deals with both
        // before it calls.
        default: return read_mt940(text);
    }
}

const char* format_name(Format format) {
    switch (format) {
        case Format::ofx: return "OFX";
        case Format::qif: return "QIF";
        case Format::camt053: return "CAMT.053";
        case Format::mt940: return "MT940";
        // A ZIP would be named "CSV" here, which is why read_any names it "CAMT.053" itself.
        default: return "CSV";
    }
}

struct ZipCloser {
    // Closes the archive without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The CAMT.053 files of a ZIP, read one after another, at most kMaxImportBytes in all.
std::expected<std::vector<StatementLine>, std::string> read_zip(std::string_view bytes) {
    const auto cannot = [](const char* why) {
        return std::unexpected("The ZIP file cannot be read: " + std::string(why));
    };
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: it reads the caller's bytes in place, so they
    // must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return cannot(why.c_str());
    }
    // On success the archive takes over the source and frees it with itself. On failure the source
    // still belongs to this function, hence the zip_source_free in that branch alone.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return cannot(why.c_str());
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return cannot(zip_strerror(archive.get()));
    // The negative count is ruled out first, as the cast would turn it into a huge number.
    if (static_cast<std::uint64_t>(count) > kMaxZipEntries)
        return std::unexpected(std::string("The ZIP file holds more than 1000 files."));
    std::vector<StatementLine> all;
    std::size_t total = 0, line_offset = 0;
    bool any = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw_name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        std::string name = raw_name ? raw_name : "";
        // The name may be quoted in an error below, so it is made UTF-8 first.
        if (utf8_error(name)) name = windows_1252_to_utf8(name);
        // A name ending in '/' is a folder entry, with no content to read.
        if (name.empty() || name.ends_with('/')) continue;
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) return cannot(zip_strerror(archive.get()));
        std::string text;
        char buffer[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0) return cannot(zip_file_strerror(file.get()));
            if (n == 0) break;
            total += static_cast<std::size_t>(n);
            // The limit is on unpacked bytes, summed over the entries and tested after each block
            // before it is stored. A small ZIP that unpacks to far more thus stops early, whatever
            // sizes its entries declare.
            if (total > kMaxImportBytes) return std::unexpected(std::string("The file is larger than 100 MB."));
            text.append(buffer, static_cast<std::size_t>(n));
        }
        if (utf8_error(text)) text = windows_1252_to_utf8(text);
        std::string_view content = text;
        if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
        // One file of another kind refuses the whole ZIP, rather than importing a part of it.
        if (format_of(content) != Format::camt053)
            return std::unexpected("The ZIP file holds " + quoted_for_error(name) + ", which is not a CAMT.053 file.");
        auto lines = read_camt053(content);
        if (!lines) return std::unexpected(lines.error());
        for (auto& l : *lines) {
            l.line += line_offset;
            all.push_back(std::move(l));
        }
        // A last line without a line break is counted too: "a\nb" and "a\nb\n" both count as 2.
        line_offset += static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) +
                       (content.ends_with('\n') ? 0 : 1);
        any = true;
    }
    // Tells a ZIP without files from one whose files hold no transactions; the latter returns an
    // empty list, which read_any reports.
    if (!any) return std::unexpected(std::string("The ZIP file holds no CAMT.053 file."));
    return all;
}

std::expected<ImportPreview, std::string> read_any(std::string_view bytes, const ImportOptions& options,
                                                   const StoredKeys& stored) {
    if (bytes.size() > kMaxImportBytes) return std::unexpected(std::string("The file is larger than 100 MB."));
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const Format format = format_of(text);
    // The CSV reader gets the bytes as they came, with any byte order mark still in front.
    if (format == Format::csv) return read_csv_import(bytes, options, stored);
    std::expected<std::vector<StatementLine>, std::string> lines;
    std::string encoding = "UTF-8";
    if (format == Format::zip) {
        lines = read_zip(text);
    } else {
        if (text.find('\0') != std::string_view::npos)
            return std::unexpected(std::string("This is not a CSV file: it holds binary data."));
        // Declared outside the branch because text points into it until the lines have been read.
        std::string converted;
        if (utf8_error(text)) {
            converted = windows_1252_to_utf8(text);
            text = converted;
            encoding = "Windows-1252";
        }
        lines = read_lines(format, text);
    }
    if (!lines) return std::unexpected(lines.error());
    if (lines->empty()) return std::unexpected(std::string("The file holds no transactions."));
    ImportPreview preview =
        preview_statement(format == Format::zip ? "CAMT.053" : format_name(format), std::move(*lines), options, stored);
    preview.encoding = encoding;
    return preview;
}

}  // namespace

ImportPreview preview_statement(std::string format, std::vector<StatementLine> lines, const ImportOptions& options,
                                const StoredKeys& stored) {
    ImportPreview preview;
    preview.format = std::move(format);
    // These formats have no separator, and the decimal mark comes with each line, so 0 stands for
    // none in both fields.
    preview.separator = 0;
    preview.decimal_mark = 0;
    preview.encoding = "UTF-8";
    DateOrderVote vote;
    // A pass of its own: one date late in the file can settle how the earlier ones are read, so
    // the vote must be complete before the first row is made.
    for (const auto& l : lines) vote.add(read_date(l.date));
    std::tie(preview.date_order, preview.date_order_ambiguous) = vote.result(options.date_order);

    // Money out and money in are kept apart, so that a refund is not taken for a repeat of the
    // payment with the same date, amount and vendor. Ids are shared by both directions.
    std::unordered_set<std::string> seen_out, seen_in, seen_ids;
    preview.rows.reserve(lines.size());
    for (auto& l : lines) {
        ImportRow row;
        row.line = l.line;
        row.id = l.id;
        auto date = date_of_cell(l.date, preview.date_order);
        auto amount = amount_of_cell(l.amount, l.decimal_mark);
        // The reader's own error comes before a bad date, and that before a bad amount. A row with
        // an error skips the rest of the loop, so it never makes a later row a duplicate.
        if (!l.error.empty()) {
            row.error = std::move(l.error);
        } else if (!date) {
            row.error = std::move(date.error());
        } else if (!amount) {
            row.error = amount.error();
        }
        if (!row.error.empty()) {
            preview.rows.push_back(std::move(row));
            continue;
        }
        ExpenseInput e;
        e.expense_date = std::move(*date);
        // The expense holds the amount without its sign; the sign survives in row.income below.
        e.amount = std::fabs(*amount);
        DetailCells cells{{}, {}, {}, l.original_amount, l.original_currency, l.exchange_rate};
        // Holds the text that cells.original_amount may point to, so it must live until
        // details_from_cells has returned.
        std::string derived;
        const auto rate = read_amount(l.exchange_rate, '.');
        if (l.amount_is_original) {
            // The file's amount is in the other currency: the account's is that at the rate.
            std::optional<Cents> converted;
            if (rate && *rate > 0) {
                if (auto cents = converted_cents(e.amount, *rate); cents && *cents > 0) converted = *cents;
            }
            if (converted) {
                // An amount of 100.00 at a rate of 0.92 makes an expense of 92.00 with 100.00 as
                // its original.
                cells.original_amount = l.amount;
                e.amount = cents_value(*converted);
            } else {
                row.warnings.emplace_back(kNoRateOfExchange);
                cells.original_currency = {};
            }
        } else if (l.original_amount.empty() && !l.original_currency.empty()) {
            // Converted already (OFX's ORIGCURRENCY): the original is the amount back at the rate.
            if (rate && *rate > 0) {
                // An amount of 92.00 at a rate of 0.92 gives back an original of 100.00.
                append_plain_decimal(derived, std::round(e.amount / *rate * 100) / 100);
                cells.original_amount = derived;
                // The original was rounded to cents, so the file's rate may no longer give the
                // amount exactly. Without it, original_of uses the rate of the two amounts and
                // adds no warning.
                cells.exchange_rate = {};
            } else {
                row.warnings.emplace_back(kNoRateOfExchange);
            }
        }
        RowDetails details = details_from_cells(e.amount, cells, '.', stored.currency());
        row.details = std::move(details.details);
        for (auto& warning : details.warnings) row.warnings.push_back(std::move(warning));
        e.vendor = std::move(l.vendor);
        e.notes = std::move(l.notes);
        e.category = std::move(l.category);
        row.income = *amount > 0;
        // The key and the tests below read e, so they must come before it is moved into the row.
        std::string key = StoredKeys::key(e.expense_date, e.amount, e.vendor);
        auto& seen = row.income ? seen_in : seen_out;
        // Stored expenses are compared by date, amount and vendor for money out alone, but by id
        // in both directions. Within the file, the second of two equal payments on one day is
        // marked and the first is not.
        row.duplicate = (!row.income && stored.contains(e.expense_date, e.amount, e.vendor)) || seen.contains(key) ||
                        (!l.id.empty() && (stored.contains_id(l.id) || seen_ids.contains(l.id)));
        seen.insert(std::move(key));
        if (!l.id.empty()) seen_ids.insert(l.id);
        row.expense = std::move(e);
        preview.rows.push_back(std::move(row));
    }
    return preview;
}

std::expected<ImportPreview, std::string> read_import(std::string_view bytes, const ImportOptions& options,
                                                      const StoredKeys& stored) {
    // Running out of memory while reading or suggesting becomes an ordinary error for the caller.
    try {
        auto preview = read_any(bytes, options, stored);
        if (preview) suggest_from_payees(*preview, stored);
        return preview;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("There is not enough memory to read the file."));
    }
}

}  // namespace expenses
