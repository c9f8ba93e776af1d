#include "commands/expenses.hpp"

#include "text/column_json.hpp"
#include "commands/expense_list.hpp"
#include "commands/tax.hpp"
#include "import/vendor_defaults.hpp"
#include "text/output_buffer.hpp"
#include "text/row_order.hpp"
#include "db/statement.hpp"
#include "text/text_format.hpp"
#include "db/transaction.hpp"
#include "try.hpp"

#include <sqlite3.h>

#include <string_view>

namespace expenses {

namespace {

constexpr std::string_view kListSql =
    "SELECT id,expense_date,category,vendor,amount,payment_method\n"
    "       FROM expenses ORDER BY expense_date DESC, id DESC";
// The same rows in table order, for putting in the list's order here (see sorted_rows).
constexpr std::string_view kListScanSql = "SELECT id,expense_date,category,vendor,amount,payment_method FROM expenses";
constexpr std::string_view kGetSql =
    "SELECT id,expense_date,category,vendor,amount,payment_method,notes\n"
    "       FROM expenses WHERE id=?1";
constexpr std::string_view kUpdateSql =
    "UPDATE expenses SET\n"
    "       expense_date=CASE WHEN ?1='' THEN date('now','localtime') ELSE ?1 END,\n"
    "       category=?2, vendor=?3, amount=?4, payment_method=?5, notes=?6\n"
    "       WHERE id=?7";
constexpr std::string_view kDeleteSql = "DELETE FROM expenses WHERE id=?1";
// A deleted expense's receipts wait in deleted_receipts for an undo; a restore moves them back.
constexpr std::string_view kHoldReceiptsSql =
    "INSERT OR REPLACE INTO deleted_receipts SELECT id,expense_id,file_name,media_type,size,sha256,added_at,data\n"
    "       FROM receipts WHERE expense_id=?1";
constexpr std::string_view kDropReceiptsSql = "DELETE FROM receipts WHERE expense_id=?1";
constexpr std::string_view kReturnReceiptsSql =
    "INSERT OR IGNORE INTO receipts (id,expense_id,file_name,media_type,size,sha256,added_at,data)\n"
    "       SELECT id,expense_id,file_name,media_type,size,sha256,added_at,data FROM deleted_receipts\n"
    "       WHERE expense_id=?1 ORDER BY id";
constexpr std::string_view kForgetHeldSql = "DELETE FROM deleted_receipts WHERE expense_id=?1";
constexpr std::string_view kIdTakenSql = "SELECT 1 FROM expenses WHERE id=?1";
// The date as it was stored: a restored row is the deleted one, not a new one dated today.
constexpr std::string_view kRestoreSql =
    "INSERT INTO expenses (id,expense_date,category,vendor,amount,payment_method,notes)\n"
    "       VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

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

std::string id_taken_error(std::int64_t id) {
    return "Cannot restore the expense: id " + std::to_string(id) + " is already taken";
}

}  // namespace

std::expected<void, std::string> run_for(Connection& conn, std::string_view sql, std::int64_t id) {
    TRY(st, Statement::prepare(conn.get(), sql));
    TRY_VOID(st->bind_int64(1, id));
    TRY_VOID(st->step());
    return {};
}

CommandResult commands::list_expenses(DbState& db, ExpenseList* list) {
    if (list) return list->answer(db);
    return read_expense_list(db);
}

CommandResult commands::list_expenses_changes(DbState& db, ExpenseList* list, const std::optional<std::string>& since) {
    if (list) return list->changes(db, since);
    // Nothing is kept between calls here: every answer is a whole list.
    TRY(text, read_expense_list(db));
    return "{\"version\":null,\"full\":" + *text + "}";
}

CommandResult read_expense_list(DbState& db) { return db.with_lock(read_list_text); }

CommandResult read_list_text(Connection& conn) {
    TRY(sorted, sorted_rows(conn, kListScanSql, 1, 0, RowJoin{"[", ",", "]"},
                            [](std::string& out, const Statement& st) { return append_list_row(out, st).has_value(); }));
    if (*sorted) return std::move(**sorted);
    TRY(st, Statement::prepare(conn.get(), kListSql));
    std::string out;
    reserve_output(out, conn);
    out.push_back('[');
    for (;;) {
        TRY(row, st->step());
        if (!*row) break;
        if (out.size() > 1) out.push_back(',');
        TRY_VOID(append_list_row(out, *st));
    }
    out.push_back(']');
    return out;
}

std::expected<void, std::string> append_list_row(std::string& out, const Statement& st) {
    return append_expense(out, st, false);
}

CommandResult commands::get_expense(DbState& db, std::int64_t id) {
    return db.with_lock([id](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), kGetSql));
        TRY_VOID(st->bind_int64(1, id));
        TRY(row, st->step());
        if (!*row) return std::unexpected(std::string(kNoRows));
        std::string out;
        TRY_VOID(append_expense(out, *st, true));
        return out;
    });
}

std::expected<void, std::string> bind_expense_fields(Statement& st, const ExpenseInput& in, int first) {
    TRY_VOID(st.bind_text(first, in.expense_date));
    TRY_VOID(st.bind_text(first + 1, in.category));
    TRY_VOID(st.bind_text(first + 2, in.vendor));
    TRY_VOID(st.bind_double(first + 3, in.amount));
    TRY_VOID(st.bind_text(first + 4, in.payment_method));
    TRY_VOID(st.bind_text(first + 5, in.notes));
    return {};
}

CommandResult commands::save_expense(DbState& db, const ExpenseInput& in) {
    // Checked before the lock: a refused amount must not wait for, or touch, the database.
    if (!(in.amount > 0)) return std::unexpected(std::string(kAmountNotPositive));
    return db.with_lock([&in](Connection& conn) -> CommandResult {
        if (in.id <= 0) {
            TRY(id, write_expense(conn, in));
            return std::to_string(*id);
        }
        // One transaction: the details checked are the ones the amount is written beside.
        TRY(transaction, Transaction::begin(conn));
        TRY_VOID(check_amount_change(conn, in.id, in.amount));
        TRY(id, write_expense(conn, in));
        TRY_VOID(transaction->commit());
        return std::to_string(*id);
    });
}

std::expected<std::int64_t, std::string> write_expense(Connection& conn, const ExpenseInput& in) {
    const bool insert = in.id <= 0;
    TRY(st, Statement::prepare(conn.get(), insert ? kInsertExpenseSql : kUpdateSql));
    TRY_VOID(bind_expense_fields(*st, in, 1));
    if (!insert) TRY_VOID(st->bind_int64(7, in.id));
    TRY_VOID(st->step());
    // Read while the lock is held, so the id is this insert's own.
    return insert ? sqlite3_last_insert_rowid(conn.get()) : in.id;
}

CommandResult commands::delete_expense(DbState& db, std::int64_t id) {
    return db.with_lock([id](Connection& conn) -> CommandResult {
        // One transaction: the expense never goes without its receipts and details going to the
        // holding tables.
        TRY(transaction, Transaction::begin(conn));
        TRY_VOID(run_for(conn, kHoldReceiptsSql, id));
        TRY_VOID(run_for(conn, kDropReceiptsSql, id));
        TRY_VOID(hold_expense_details(conn, id));
        TRY_VOID(run_for(conn, kDeleteSql, id));
        TRY_VOID(transaction->commit());
        return "null";
    });
}

CommandResult commands::restore_expense(DbState& db, const ExpenseInput& in) {
    // Checked before the lock, as for a save: a refused record must not wait for the database.
    if (in.id <= 0) return std::unexpected(std::string(kRestoreNeedsId));
    if (!(in.amount > 0)) return std::unexpected(std::string(kAmountNotPositive));
    return db.with_lock([&in](Connection& conn) -> CommandResult {
        // Checked rather than left to the insert, whose refusal would name no id.
        TRY(taken, Statement::prepare(conn.get(), kIdTakenSql));
        TRY_VOID(taken->bind_int64(1, in.id));
        TRY(row, taken->step());
        if (*row) return std::unexpected(id_taken_error(in.id));
        TRY(transaction, Transaction::begin(conn));
        TRY(st, Statement::prepare(conn.get(), kRestoreSql));
        TRY_VOID(st->bind_int64(1, in.id));
        TRY_VOID(bind_expense_fields(*st, in, 2));
        TRY_VOID(st->step());
        TRY_VOID(run_for(conn, kReturnReceiptsSql, in.id));
        TRY_VOID(run_for(conn, kForgetHeldSql, in.id));
        TRY_VOID(return_expense_details(conn, in.id));
        TRY_VOID(transaction->commit());
        return std::to_string(in.id);
    });
}

CommandResult commands::vendor_defaults(DbState& db, std::string_view vendor) {
    return db.with_lock([vendor](Connection& conn) -> CommandResult {
        TRY(found, stored_vendor_defaults(conn, vendor));
        if (!*found) return "null";
        std::string out = "{\"category\":";
        append_json_string(out, (*found)->category);
        out += ",\"payment_method\":";
        append_json_string(out, (*found)->payment_method);
        out += '}';
        return out;
    });
}

}  // namespace expenses
