#include "commands/expense_list.hpp"

#include "commands/expenses.hpp"
#include "commands/first_view.hpp"
#include "text/output_buffer.hpp"
#include "text/row_order.hpp"
#include "db/statement.hpp"
#include "try.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <string_view>

namespace expenses {

namespace {

// The list's columns, then the rowid: a row is kept only when its id is its rowid, the key the
// update hook reports (every file this program makes; another tool's may differ).
constexpr std::string_view kScanSql =
    "SELECT id,expense_date,category,vendor,amount,payment_method,rowid FROM expenses";
constexpr std::string_view kRowSql =
    "SELECT id,expense_date,category,vendor,amount,payment_method,rowid FROM expenses WHERE rowid=?1";
constexpr int kRowidColumn = 6;

std::string random_epoch() {
    std::random_device device;
    const std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

ExpenseList::ExpenseList() : epoch_(random_epoch()) {}

std::expected<bool, std::string> ExpenseList::sync(DbState& db, Connection& conn) {
    // Taken first, so that nothing reported before the reads below is counted again later.
    RowChanges::Taken taken = db.row_changes().take();
    auto stamp = db.stamp(conn);
    if (!stamp) {
        // What was taken is gone with this call: the next one reads the whole list.
        forget();
        return std::unexpected(std::move(stamp.error()));
    }
    // Every row change this connection made was reported (a DELETE of the whole table may go
    // unreported), no other connection committed, and no restore replaced the file.
    const bool current = held_ && stamp->data_version == stamp_.data_version && stamp->replaced == stamp_.replaced &&
                         !taken.too_many && stamp->own_changes - stamp_.own_changes <= taken.events;
    std::expected<bool, std::string> held = true;
    if (!current) {
        held = rebuild(conn);
    } else if (!taken.rowids.empty()) {
        held = patch(conn, std::move(taken.rowids));
        if (held && !*held) held = rebuild(conn);
    }
    if (!held || !*held) {
        forget();
        return held;
    }
    stamp_ = *stamp;
    return true;
}

void ExpenseList::forget() {
    held_ = false;
    rows_.clear();
    joined_.clear();
    joined_current_ = false;
    log_.clear();
    logged_rows_ = 0;
}

// One row of the list from a statement over kScanSql's columns; nothing when it cannot be kept.
std::optional<ExpenseList::Row> ExpenseList::read_row(const Statement& st) {
    auto id = st.id(0);
    auto rowid = st.id(kRowidColumn);
    if (!id || !rowid || *rowid != *id) return std::nullopt;
    auto date = st.text(1);
    auto category = st.text(2);
    auto amount = st.amount(4);
    if (!date || !category || !amount) return std::nullopt;
    Row row{*id, st.is_null(1), std::string(*date), std::string(*category), *amount, {}};
    if (!append_list_row(row.json, st)) return std::nullopt;
    return row;
}

// The list's order: ORDER BY expense_date DESC, id DESC, a NULL date below every text and texts
// by their bytes, as row_order.hpp has it.
bool ExpenseList::before(const Row& a, const Row& b) {
    if (a.null_date != b.null_date) return b.null_date;
    if (const int c = a.date.compare(b.date); c != 0) return c > 0;
    return a.id > b.id;
}

std::expected<bool, std::string> ExpenseList::rebuild(Connection& conn) {
    if (!can_sort_here(conn)) return false;
    TRY(st, Statement::prepare(conn.get(), kScanSql));
    std::vector<Row> rows;
    rows.reserve(output_size_hint(conn) / 128);
    for (;;) {
        TRY(more, st->step());
        if (!*more) break;
        auto row = read_row(*st);
        if (!row) return false;
        rows.push_back(std::move(*row));
    }
    std::sort(rows.begin(), rows.end(), before);
    rows_ = std::move(rows);
    held_ = true;
    log_.clear();
    logged_rows_ = 0;
    ++version_;
    joined_current_ = false;
    return true;
}

std::expected<bool, std::string> ExpenseList::patch(Connection& conn, std::vector<std::int64_t> rowids) {
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    TRY(st, Statement::prepare(conn.get(), kRowSql));
    for (const std::int64_t rowid : rowids) {
        const auto old = std::find_if(rows_.begin(), rows_.end(), [rowid](const Row& r) { return r.id == rowid; });
        if (old != rows_.end()) rows_.erase(old);
        st->reset();
        TRY_VOID(st->bind_int64(1, rowid));
        TRY(found, st->step());
        if (!*found) continue;
        auto row = read_row(*st);
        if (!row) return false;
        rows_.insert(std::lower_bound(rows_.begin(), rows_.end(), *row, before), std::move(*row));
    }
    ++version_;
    joined_current_ = false;
    note_version(std::move(rowids));
    return true;
}

void ExpenseList::note_version(std::vector<std::int64_t> changed) {
    logged_rows_ += changed.size();
    log_.emplace_back(version_, std::move(changed));
    while (!log_.empty() && (log_.size() > kVersionsKept || logged_rows_ > kChangedRowsKept)) {
        logged_rows_ -= log_.front().second.size();
        log_.pop_front();
    }
}

std::string ExpenseList::version_text() const { return epoch_ + "." + std::to_string(version_); }

std::optional<std::uint64_t> ExpenseList::version_of(const std::string& text) const {
    if (text.size() <= epoch_.size() + 1 || text.compare(0, epoch_.size(), epoch_) != 0 ||
        text[epoch_.size()] != '.')
        return std::nullopt;
    std::uint64_t value = 0;
    const char* first = text.data() + epoch_.size() + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

std::size_t ExpenseList::list_size() const {
    std::size_t size = 2 + rows_.size();
    for (const Row& r : rows_) size += r.json.size();
    return size;
}

void ExpenseList::append_list(std::string& out) const {
    out.push_back('[');
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.append(rows_[i].json);
    }
    out.push_back(']');
}

const std::string& ExpenseList::joined() {
    if (!joined_current_) {
        joined_.clear();
        reserve_output(joined_, list_size());
        append_list(joined_);
        joined_current_ = true;
    }
    return joined_;
}

CommandResult ExpenseList::answer(DbState& db) {
    return db.with_lock([this, &db](Connection& conn) -> CommandResult {
        TRY(held, sync(db, conn));
        if (!*held) return read_list_text(conn);
        return joined();
    });
}

CommandResult ExpenseList::changes(DbState& db, const std::optional<std::string>& since) {
    return db.with_lock([this, &db, &since](Connection& conn) -> CommandResult {
        TRY(held, sync(db, conn));
        if (!*held) {
            TRY(text, read_list_text(conn));
            return "{\"version\":null,\"full\":" + *text + "}";
        }
        const std::string version = "{\"version\":\"" + version_text() + "\"";
        const std::optional<std::uint64_t> from = since ? version_of(*since) : std::nullopt;
        // The kept versions follow one another up to version_, so `from` is reachable when it is
        // the current one or the one just before the oldest kept.
        const bool reachable = from && *from <= version_ &&
                               (*from == version_ || (!log_.empty() && log_.front().first <= *from + 1));
        if (!reachable) {
            // Written straight from the rows: the first answer of a start is on the way to the
            // first picture, and a copy of megabytes more is time there.
            std::string out;
            reserve_output(out, version.size() + list_size() + 9);
            out.append(version).append(",\"full\":");
            append_list(out);
            out.push_back('}');
            return out;
        }
        std::vector<std::int64_t> changed;
        for (const auto& [v, ids] : log_)
            if (v > *from) changed.insert(changed.end(), ids.begin(), ids.end());
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        std::string out = version + ",\"count\":" + std::to_string(rows_.size()) + ",\"changed\":[";
        for (std::size_t i = 0; i < changed.size(); ++i) {
            if (i > 0) out.push_back(',');
            out.append(std::to_string(changed[i]));
        }
        out.append("],\"rows\":[");
        bool first = true;
        if (!changed.empty()) {
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                if (!std::binary_search(changed.begin(), changed.end(), rows_[i].id)) continue;
                if (!first) out.push_back(',');
                first = false;
                out.append("[").append(std::to_string(i)).append(",").append(rows_[i].json).append("]");
            }
        }
        out.append("]}");
        return out;
    });
}

std::expected<bool, std::string> ExpenseList::add_to(DbState& db, FirstView& view) {
    return db.with_lock([this, &db, &view](Connection& conn) -> std::expected<bool, std::string> {
        TRY(held, sync(db, conn));
        if (!*held) return false;
        for (const Row& r : rows_) view.add(r.date, r.category, r.amount, r.json);
        return true;
    });
}

void ExpenseList::prepare(DbState& db) {
    (void)db.with_lock([this, &db](Connection& conn) { return sync(db, conn); });
}

}  // namespace expenses
