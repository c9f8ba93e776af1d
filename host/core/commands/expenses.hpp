#pragma once

// The expense records: the list, one record, saving, deleting and putting a deleted one back.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace expenses {

class ExpenseList;
class Statement;

inline constexpr const char* kAmountNotPositive = "Enter an amount greater than 0";
// A new expense, its id from the table; an empty date stores today's.
inline constexpr std::string_view kInsertExpenseSql =
    "INSERT INTO expenses (expense_date,category,vendor,amount,payment_method,notes)\n"
    "       VALUES (CASE WHEN ?1='' THEN date('now','localtime') ELSE ?1 END, ?2, ?3, ?4, ?5, ?6)";
// Binds the six stored fields of `in`, in table order, to parameters `first` to `first` + 5.
std::expected<void, std::string> bind_expense_fields(Statement& st, const ExpenseInput& in, int first);

// save_expense's write under the lock already held: inserts when `in.id` is 0 or less, else
// updates; answers the record's id.
std::expected<std::int64_t, std::string> write_expense(Connection& conn, const ExpenseInput& in);

// Runs one statement whose only parameter, ?1, is the expense id.
std::expected<void, std::string> run_for(Connection& conn, std::string_view sql, std::int64_t id);

// The list as read from the database now.
CommandResult read_expense_list(DbState& db);
// The same, under the lock already held.
CommandResult read_list_text(Connection& conn);
// One row of the list: `st`'s columns are id, expense_date, category, vendor, amount,
// payment_method, in that order.
std::expected<void, std::string> append_list_row(std::string& out, const Statement& st);

inline constexpr const char* kRestoreNeedsId = "Cannot restore the expense: it has no id";

// The handlers, named as their commands.
namespace commands {

// The list, newest first, without notes: from `list`, which keeps it up to date, when there is
// one, else read.
CommandResult list_expenses(DbState& db, ExpenseList* list);
// What changed in the list since an earlier answer's version (ExpenseList::changes); the whole
// list, with no version, when `list` is null.
CommandResult list_expenses_changes(DbState& db, ExpenseList* list, const std::optional<std::string>& since);
CommandResult get_expense(DbState& db, std::int64_t id);
// Inserts when `in.id` is 0 or less, else updates; answers the record's id.
CommandResult save_expense(DbState& db, const ExpenseInput& in);
CommandResult delete_expense(DbState& db, std::int64_t id);
// Puts a deleted expense back as it was: its id and every field, the date as given. Refuses a
// record without an id (below 1), an amount that a save would refuse, and an id in use (the error
// names it). Answers the id.
CommandResult restore_expense(DbState& db, const ExpenseInput& in);
// {category, payment_method} that an expense of `vendor` was last stored with, as the import fills
// a known payee's lines (import/vendor_defaults.hpp); null when none was.
CommandResult vendor_defaults(DbState& db, std::string_view vendor);

}  // namespace commands

}  // namespace expenses
