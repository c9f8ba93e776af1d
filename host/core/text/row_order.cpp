#include "text/row_order.hpp"

#include "text/output_buffer.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace expenses {

namespace {

// A lock held by another connection: trying again with the sorted query would only wait as long
// once more for the same answer.
bool locked_out(Connection& conn) {
    const int code = sqlite3_errcode(conn.get()) & 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace

bool can_sort_here(Connection& conn) {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(conn.get(), "main", "expenses", "expense_date", nullptr, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK ||
        !collation || std::string_view(collation) != "BINARY")
        return false;
    auto st = Statement::prepare(conn.get(), "PRAGMA encoding");
    if (!st) return false;
    auto row = st->step();
    if (!row || !*row) return false;
    auto encoding = st->text(0);
    return encoding && *encoding == "UTF-8";
}

std::expected<std::optional<std::string>, std::string> sorted_rows(Connection& conn, std::string_view scan_sql,
                                                                   int date_col, int id_col, const RowJoin& join,
                                                                   const RowWriter& write_row) {
    auto st = Statement::prepare(conn.get(), scan_sql);
    if (!st) {
        if (locked_out(conn)) return std::unexpected(std::move(st.error()));
        return std::nullopt;
    }
    if (!can_sort_here(conn)) return std::nullopt;
    struct Row {
        // The date's first 16 bytes as two big-endian words, zeros after its end: comparing
        // (head, tail, size) orders dates of up to 16 bytes as their bytes do, NUL bytes included.
        std::uint64_t head, tail;
        std::int64_t id;
        std::size_t at;  // the row's text in `text`; its date in `dates` when longer than 16 bytes
        std::uint32_t size, date_size;
        std::size_t date_at;
        bool null_date;
    };
    std::string text;
    reserve_output(text, conn);
    // Room up front for a row per 64 bytes of the file (an expense usually takes more), so that
    // the rows are not copied through ever larger arrays; smaller rows only make it grow.
    std::vector<Row> rows;
    rows.reserve(output_size_hint(conn) / 128);
    offer_huge_pages(rows.data(), rows.capacity() * sizeof(Row));
    std::string dates;
    for (;;) {
        auto more = st->step();
        if (!more) {
            if (locked_out(conn)) return std::unexpected(std::move(more.error()));
            return std::nullopt;
        }
        if (!*more) break;
        auto id = st->id(id_col);
        auto date = st->text(date_col);
        if (!id || !date) return std::nullopt;
        unsigned char bytes[16] = {};
        std::copy_n(date->begin(), std::min<std::size_t>(date->size(), 16), bytes);
        std::uint64_t words[2] = {};
        for (int i = 0; i < 16; ++i) words[i / 8] = words[i / 8] << 8 | bytes[i];
        if (date->size() > UINT32_MAX) return std::nullopt;
        const std::size_t at = text.size();
        rows.push_back({words[0], words[1], *id, at, 0, static_cast<std::uint32_t>(date->size()), dates.size(),
                        st->is_null(date_col)});
        if (date->size() > 16) dates.append(*date);
        if (!write_row(text, *st)) return std::nullopt;
        if (text.size() - at > UINT32_MAX) return std::nullopt;
        rows.back().size = static_cast<std::uint32_t>(text.size() - at);
    }
    const std::string_view all_dates(dates);
    const auto date_of = [all_dates](const Row& r) { return all_dates.substr(r.date_at, r.date_size); };
    const auto same_date = [&date_of](const Row& a, const Row& b) {
        return a.null_date == b.null_date && a.head == b.head && a.tail == b.tail && a.date_size == b.date_size &&
               (a.date_size <= 16 || date_of(a) == date_of(b));
    };
    std::sort(rows.begin(), rows.end(), [&date_of](const Row& a, const Row& b) {
        if (a.null_date != b.null_date) return b.null_date;
        if (a.head != b.head) return a.head > b.head;
        if (a.tail != b.tail) return a.tail > b.tail;
        if (a.date_size > 16 && b.date_size > 16) {
            if (const int c = date_of(a).compare(date_of(b)); c != 0) return c > 0;
        } else if (a.date_size != b.date_size) {
            return a.date_size > b.date_size;
        }
        return a.id > b.id;
    });
    // Two rows alike in both keys (a file whose id is not the row's key) have no one order.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& a = rows[i - 1];
        const Row& b = rows[i];
        if (a.id == b.id && same_date(a, b)) return std::nullopt;
    }
    std::string out;
    std::size_t size = join.open.size() + join.close.size() + text.size();
    if (!rows.empty()) size += join.separator.size() * (rows.size() - 1);
    reserve_output(out, size);
    out.append(join.open);
    const std::string_view all_text(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out.append(join.separator);
        out.append(all_text.substr(rows[i].at, rows[i].size));
    }
    out.append(join.close);
    return std::optional<std::string>(std::move(out));
}

}  // namespace expenses
