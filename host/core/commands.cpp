#include "commands.hpp"

#include "args.hpp"
#include "platform.hpp"
#include "statement.hpp"
#include "text_format.hpp"
#include "utf8.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <optional>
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

// Reserves room for a large answer. On Linux the buffer is also offered transparent huge pages:
// filling 10 MB a 4 KiB page at a time costs thousands of page faults, which made up most of the
// system time of a large list.
void reserve_output(std::string& out, Connection& conn) {
    out.reserve(output_size_hint(conn));
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
    const auto first = (begin + kHuge - 1) & ~(kHuge - 1);
    const auto last = (begin + out.capacity()) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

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

Result list_expenses(DbState& db) {
    return db.with_lock([](Connection& conn) -> Result {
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

std::expected<ExportText, std::string> build_export(Connection& conn) {
    ExportText result{export_file_name(conn), kCsvHeader};
    TRY(st, Statement::prepare(conn.get(), kExportSql));
    std::string& out = result.csv;
    reserve_output(out, conn);
    std::string amount;
    for (;;) {
        TRY(row, st->step());
        if (!*row) break;
        for (int col = 0; col < 6; ++col) {
            if (col > 0) out.push_back(',');
            if (col == 3) {
                TRY(value, st->amount(col));
                amount.clear();
                append_plain_decimal(amount, *value);
                append_csv_field(out, amount);
            } else {
                TRY(value, st->text(col));
                append_csv_field(out, *value);
            }
        }
        out.append("\r\n");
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

Result open_url(UrlOpener* opener, const std::string& url) {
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
