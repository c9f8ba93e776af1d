#include "commands.hpp"

#include "args.hpp"
#include "platform.hpp"
#include "statement.hpp"
#include "text_format.hpp"
#include "utf8.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace expenses {

namespace {

using Result = std::expected<std::string, std::string>;

constexpr std::string_view kListSql =
    "SELECT id,expense_date,category,vendor,amount,payment_method\n"
    "       FROM expenses ORDER BY expense_date DESC, id DESC";
// The same rows in table order, for putting in the list's order here (see sorted_rows).
constexpr std::string_view kListScanSql = "SELECT id,expense_date,category,vendor,amount,payment_method FROM expenses";
constexpr std::string_view kGetSql =
    "SELECT id,expense_date,category,vendor,amount,payment_method,notes\n"
    "       FROM expenses WHERE id=?1";
constexpr std::string_view kInsertSql =
    "INSERT INTO expenses (expense_date,category,vendor,amount,payment_method,notes)\n"
    "       VALUES (CASE WHEN ?1='' THEN date('now','localtime') ELSE ?1 END, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kUpdateSql =
    "UPDATE expenses SET\n"
    "       expense_date=CASE WHEN ?1='' THEN date('now','localtime') ELSE ?1 END,\n"
    "       category=?2, vendor=?3, amount=?4, payment_method=?5, notes=?6\n"
    "       WHERE id=?7";
constexpr std::string_view kDeleteSql = "DELETE FROM expenses WHERE id=?1";
constexpr std::string_view kBusinessReadSql = "SELECT name,email,currency FROM business WHERE id=1";
constexpr std::string_view kBusinessWriteSql = "UPDATE business SET name=?1, email=?2, currency=?3 WHERE id=1";
constexpr std::string_view kExportNameSql = "SELECT 'expenses_' || date('now','localtime') || '.csv'";
constexpr std::string_view kExportSql =
    "SELECT expense_date,category,vendor,amount,payment_method,notes\n"
    "       FROM expenses ORDER BY expense_date DESC, id DESC";

constexpr std::string_view kExportScanSql =
    "SELECT expense_date,category,vendor,amount,payment_method,notes,id FROM expenses";

constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kAmountNotPositive = "Enter an amount greater than 0";
constexpr const char* kCsvHeader = "Date,Category,Vendor,Amount,Payment Method,Notes\r\n";

// Propagates the error of an expected-returning expression out of the enclosing function.
#define TRY(var, expr)                                        \
    auto var = (expr);                                        \
    if (!var) return std::unexpected(std::move(var.error()))
#define TRY_VOID(expr)                                        \
    if (auto tried_ = (expr); !tried_) return std::unexpected(std::move(tried_.error()))

// A list or an export stays within about twice the size of the file it comes from (JSON repeats
// the keys on every row). Reserving that up front keeps a 100,000-row answer from being copied
// through ever larger buffers, each copy touching fresh memory; what is reserved and never
// written costs no memory at all.
std::size_t output_size_hint(Connection& conn) {
    constexpr std::size_t kMaxHint = std::size_t{256} << 20;
    const char* file = sqlite3_db_filename(conn.get(), "main");
    struct stat st{};
    if (!file || !*file || ::stat(file, &st) != 0 || st.st_size <= 0) return 0;
    return std::min(2 * static_cast<std::size_t>(st.st_size), kMaxHint);
}

// On Linux a large buffer is offered transparent huge pages: filling 10 MB a 4 KiB page at a time
// costs thousands of page faults, which made up most of the system time of a large list.
void offer_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (begin + kHuge - 1) & ~(kHuge - 1);
    const auto last = (begin + size) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Reserves room for a large answer.
void reserve_output(std::string& out, std::size_t size) {
    out.reserve(size);
    offer_huge_pages(out.data(), out.capacity());
}

void reserve_output(std::string& out, Connection& conn) { reserve_output(out, output_size_hint(conn)); }

// Appends `"key":` plus the JSON of one text column.
std::expected<void, std::string> put_text(std::string& out, std::string_view key, const Statement& st, int col) {
    TRY(value, st.text(col));
    out.append(key);
    append_json_string(out, *value);
    return {};
}

// One list or get row as a JSON object, keys in record order; notes only for a full Expense.
std::expected<void, std::string> append_expense(std::string& out, const Statement& st, bool with_notes) {
    TRY(id, st.id(0));
    out.append("{\"id\":");
    out.append(std::to_string(*id));
    TRY_VOID(put_text(out, ",\"expense_date\":", st, 1));
    TRY_VOID(put_text(out, ",\"category\":", st, 2));
    TRY_VOID(put_text(out, ",\"vendor\":", st, 3));
    TRY(amount, st.amount(4));
    out.append(",\"amount\":");
    append_json_number(out, *amount);
    TRY_VOID(put_text(out, ",\"payment_method\":", st, 5));
    if (with_notes) TRY_VOID(put_text(out, ",\"notes\":", st, 6));
    out.push_back('}');
    return {};
}

// Whether ORDER BY expense_date DESC, id DESC can be done here instead of by SQLite's sorter,
// which is most of the cost of a large list or export: true when the file is UTF-8 and
// expense_date compares bytewise, as in every file this program makes. Other files (another
// tool's, with a collation or UTF-16) keep SQLite's own order.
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

// A lock held by another connection: trying again with the sorted query would only wait as long
// once more for the same answer.
bool locked_out(Connection& conn) {
    const int code = sqlite3_errcode(conn.get()) & 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// The rows of `scan_sql` (table order), each written by `write_row`, joined in the order of
// ORDER BY expense_date DESC, id DESC: a NULL date below every text, texts by their bytes, then
// the higher id first. Nothing when that order cannot be had here or anything else fails: the
// caller then runs its sorted query, which also gives any error its usual text.
template <class WriteRow>
std::expected<std::optional<std::string>, std::string> sorted_rows(Connection& conn, std::string_view scan_sql,
                                                                   int date_col, int id_col, std::string_view open,
                                                                   std::string_view separator, std::string_view close,
                                                                   WriteRow write_row) {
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
    std::size_t size = open.size() + close.size() + text.size();
    if (!rows.empty()) size += separator.size() * (rows.size() - 1);
    reserve_output(out, size);
    out.append(open);
    const std::string_view all_text(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(all_text.substr(rows[i].at, rows[i].size));
    }
    out.append(close);
    return std::optional<std::string>(std::move(out));
}

Result list_expenses(DbState& db) {
    return db.with_lock([](Connection& conn) -> Result {
        TRY(sorted, sorted_rows(conn, kListScanSql, 1, 0, "[", ",", "]", [](std::string& out, const Statement& st) {
            return append_expense(out, st, false).has_value();
        }));
        if (*sorted) return std::move(**sorted);
        TRY(st, Statement::prepare(conn.get(), kListSql));
        std::string out;
        reserve_output(out, conn);
        out.push_back('[');
        for (;;) {
            TRY(row, st->step());
            if (!*row) break;
            if (out.size() > 1) out.push_back(',');
            TRY_VOID(append_expense(out, *st, false));
        }
        out.push_back(']');
        return out;
    });
}

Result get_expense(DbState& db, std::int64_t id) {
    return db.with_lock([id](Connection& conn) -> Result {
        TRY(st, Statement::prepare(conn.get(), kGetSql));
        TRY_VOID(st->bind_int64(1, id));
        TRY(row, st->step());
        if (!*row) return std::unexpected(std::string(kNoRows));
        std::string out;
        TRY_VOID(append_expense(out, *st, true));
        return out;
    });
}

Result save_expense(DbState& db, const ExpenseInput& in) {
    // Checked before the lock: a refused amount must not wait for, or touch, the database.
    if (!(in.amount > 0)) return std::unexpected(std::string(kAmountNotPositive));
    return db.with_lock([&in](Connection& conn) -> Result {
        const bool insert = in.id <= 0;
        TRY(st, Statement::prepare(conn.get(), insert ? kInsertSql : kUpdateSql));
        TRY_VOID(st->bind_text(1, in.expense_date));
        TRY_VOID(st->bind_text(2, in.category));
        TRY_VOID(st->bind_text(3, in.vendor));
        TRY_VOID(st->bind_double(4, in.amount));
        TRY_VOID(st->bind_text(5, in.payment_method));
        TRY_VOID(st->bind_text(6, in.notes));
        if (!insert) TRY_VOID(st->bind_int64(7, in.id));
        TRY_VOID(st->step());
        // Read while the lock is held, so the id is this insert's own.
        return std::to_string(insert ? sqlite3_last_insert_rowid(conn.get()) : in.id);
    });
}

Result delete_expense(DbState& db, std::int64_t id) {
    return db.with_lock([id](Connection& conn) -> Result {
        TRY(st, Statement::prepare(conn.get(), kDeleteSql));
        TRY_VOID(st->bind_int64(1, id));
        TRY_VOID(st->step());
        return "null";
    });
}

Result get_business(DbState& db) {
    return db.with_lock([](Connection& conn) -> Result {
        TRY(st, Statement::prepare(conn.get(), kBusinessReadSql));
        TRY(row, st->step());
        if (!*row) return std::unexpected(std::string(kNoRows));
        std::string out;
        TRY_VOID(put_text(out, "{\"name\":", *st, 0));
        TRY_VOID(put_text(out, ",\"email\":", *st, 1));
        if (st->is_null(2)) {
            out.append(",\"currency\":\"USD\"");
        } else {
            TRY_VOID(put_text(out, ",\"currency\":", *st, 2));
        }
        out.push_back('}');
        return out;
    });
}

Result save_business(DbState& db, const BusinessInput& in) {
    return db.with_lock([&in](Connection& conn) -> Result {
        // The trimmed form only decides whether a currency was given; what is stored is as sent.
        const std::string_view currency = is_all_white_space(in.currency) ? "USD" : std::string_view(in.currency);
        TRY(st, Statement::prepare(conn.get(), kBusinessWriteSql));
        TRY_VOID(st->bind_text(1, in.name));
        TRY_VOID(st->bind_text(2, in.email));
        TRY_VOID(st->bind_text(3, currency));
        TRY_VOID(st->step());
        return "null";
    });
}

struct ExportText {
    std::string default_name;
    std::string csv;
};

std::string export_file_name(Connection& conn) {
    auto st = Statement::prepare(conn.get(), kExportNameSql);
    if (!st) return "expenses.csv";
    auto row = st->step();
    if (!row || !*row) return "expenses.csv";
    auto name = st->text(0);
    if (!name || name->empty()) return "expenses.csv";
    return std::string(*name);
}

// One export line: the six fields of columns 0 to 5 and CRLF.
std::expected<void, std::string> append_csv_row(std::string& out, const Statement& st, std::string& amount) {
    for (int col = 0; col < 6; ++col) {
        if (col > 0) out.push_back(',');
        if (col == 3) {
            TRY(value, st.amount(col));
            amount.clear();
            append_plain_decimal(amount, *value);
            append_csv_field(out, amount);
        } else {
            TRY(value, st.text(col));
            append_csv_field(out, *value);
        }
    }
    out.append("\r\n");
    return {};
}

std::expected<ExportText, std::string> build_export(Connection& conn) {
    ExportText result{export_file_name(conn), kCsvHeader};
    std::string amount;
    TRY(sorted, sorted_rows(conn, kExportScanSql, 0, 6, kCsvHeader, "", "",
                            [&amount](std::string& out, const Statement& st) {
                                return append_csv_row(out, st, amount).has_value();
                            }));
    if (*sorted) {
        result.csv = std::move(**sorted);
        return result;
    }
    TRY(st, Statement::prepare(conn.get(), kExportSql));
    std::string& out = result.csv;
    reserve_output(out, conn);
    for (;;) {
        TRY(row, st->step());
        if (!*row) break;
        TRY_VOID(append_csv_row(out, *st, amount));
    }
    return result;
}

Result export_csv(DbState& db, SaveDialog* dialog) {
    // The whole file is built under one hold of the lock, and the lock is gone before the
    // dialog opens: the user may take as long as they like choosing a file.
    TRY(text, db.with_lock(build_export));
    std::optional<std::string> path = dialog ? dialog->choose_save_path(text->default_name) : std::nullopt;
    if (!path || path->empty()) return "null";
    TRY_VOID(write_file_replacing(*path, text->csv));
    std::string out;
    append_json_string(out, utf8_lossy(*path));
    return out;
}

// Only addresses for a browser, a mail program or a phone are handed on: the system's default
// handler would just as willingly start a program named by any other text ("calc", a script).
bool openable_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Result open_url(UrlOpener* opener, const std::string& url) {
    if (!openable_scheme(url)) return std::unexpected("Not allowed to open url " + url);
    if (!opener) return std::unexpected(std::string("no handler is available to open links"));
    TRY_VOID(opener->open_url(url));
    return "null";
}

Result not_open() { return std::unexpected(std::string("the expense database is not open")); }

Result run(const Services& s, std::string_view name, std::string_view args_json) {
    const ArgReader args(name, args_json);
    if (name == "open_url") {
        TRY(url, args.text("url"));
        return open_url(s.opener, *url);
    }
    // Every other command uses the database.
    if (name == "list_expenses") return s.db ? list_expenses(*s.db) : not_open();
    if (name == "get_business") return s.db ? get_business(*s.db) : not_open();
    if (name == "export_csv") return s.db ? export_csv(*s.db, s.save_dialog) : not_open();
    if (name == "get_expense" || name == "delete_expense") {
        if (!s.db) return not_open();
        TRY(id, args.integer("id"));
        return name == "get_expense" ? get_expense(*s.db, *id) : delete_expense(*s.db, *id);
    }
    if (name == "save_expense") {
        if (!s.db) return not_open();
        TRY(expense, args.expense("expense"));
        return save_expense(*s.db, *expense);
    }
    if (name == "save_business") {
        if (!s.db) return not_open();
        TRY(business, args.business("business"));
        return save_business(*s.db, *business);
    }
    return std::unexpected("Command " + std::string(name) + " not found");
}

}  // namespace

Result dispatch(const Services& services, std::string_view name, std::string_view args_json) {
    try {
        return run(services, name, args_json);
    } catch (const std::exception& e) {
        return std::unexpected("command " + std::string(name) + " failed: " + e.what());
    } catch (...) {
        return std::unexpected("command " + std::string(name) + " failed");
    }
}

}  // namespace expenses
