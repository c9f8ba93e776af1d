#include "commands/imports.hpp"

#include "backup/backup.hpp"
#include "commands/backups.hpp"
#include "commands/expenses.hpp"
#include "db/connection.hpp"
#include "import/csv_import.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "try.hpp"

#include <string_view>

namespace expenses {

namespace {

std::expected<std::size_t, std::string> insert_all(Connection& conn, const std::vector<ExpenseInput>& list) {
    TRY(transaction, Transaction::begin(conn));
    TRY(st, Statement::prepare(conn.get(), kInsertExpenseSql));
    for (const ExpenseInput& in : list) {
        st->reset();
        TRY_VOID(bind_expense_fields(*st, in, 1));
        TRY_VOID(st->step());
    }
    TRY_VOID(transaction->commit());
    return list.size();
}

}  // namespace

CommandResult commands::preview_import(DbState& db, OpenDialog* dialog, ImportSource* source, const ArgReader& args) {
    TRY(again, args.optional_flag("again"));
    TRY(object, args.object("mapping"));
    TRY(options, import_options_from_json("preview_import", **object));

    std::optional<std::string> path;
    if (*again) {
        path = source ? source->last() : std::nullopt;
        if (!path) return std::unexpected(std::string(kNoImportFile));
    } else {
        path = dialog ? dialog->choose_open_path(OpenKind::csv) : std::nullopt;
        if (!path || path->empty()) return "null";
        if (source) source->remember(*path);
    }

    // The file is read without the lock; only the stored expenses' keys need the database.
    TRY(bytes, read_import_file(*path));
    TRY(stored, db.with_lock([](Connection& conn) { return load_stored_keys(conn); }));
    TRY(preview, read_csv_import(*bytes, *options, *stored));
    bytes->clear();
    bytes->shrink_to_fit();
    std::string out;
    append_import_preview_json(out, *preview);
    return out;
}

CommandResult commands::import_expenses(DbState& db, const std::vector<ExpenseInput>& list) {
    // Every line is checked before anything is done: the import is whole or not at all.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!(list[i].amount > 0))
            return std::unexpected("Expense " + std::to_string(i + 1) + " of " + std::to_string(list.size()) +
                                   " cannot be imported: " + kAmountNotPositive);
    }
    if (list.empty()) return "0";

    // Many rows arrive at once: the state before them is kept, so a wrong file is undone by a
    // restore. No copy, no import.
    const auto not_backed_up = [](const std::string& why) {
        return std::unexpected("the data could not be backed up first, so nothing was imported: " + why);
    };
    auto folder = backups_folder_of(db);
    if (!folder) return not_backed_up(folder.error());
    auto made = create_backup(db, *folder, local_time_now());
    if (!made) return not_backed_up(made.error());
    (void)prune_backups(*folder);  // housekeeping, retried after the next backup

    TRY(written, db.with_lock([&list](Connection& conn) { return insert_all(conn, list); }));
    return std::to_string(*written);
}

}  // namespace expenses
