/*
 * Turns a bank's file into a preview and writes the lines the user keeps as new expenses. The
 * preview settles the path first, by the dialog or from ImportSource, and leaves reading and
 * parsing to a slow part that takes the database lock only for short lookups. The layout it was
 * read with is put into ImportSource, from where it can be handed to the import. The import checks
 * the whole list, makes a backup, and only then inserts everything in one transaction.
 */
#include "commands/imports.hpp"

#include "backup/backup.hpp"
#include "commands/backups.hpp"
#include "commands/expenses.hpp"
#include "commands/tax.hpp"
#include "db/connection.hpp"
#include "import/layouts.hpp"
#include "import/statement_import.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "try.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace expenses {

namespace {

// The banks' ids of imported lines live in a table of their own, made by the first import that
// has any: a program that knows only the other tables still opens the file.
constexpr const char* kImportIdsTable =
    "CREATE TABLE IF NOT EXISTS import_ids (\n"
    "  import_id TEXT PRIMARY KEY,\n"
    "  expense_id INTEGER NOT NULL\n"
    ")";

// Writes the layout, the expenses, the banks' ids and the details in one transaction. An error
// returns before commit(), so no part is kept without the others. `ids` and `details` match `list`
// by position and may be shorter; the expenses past their end have none.
std::expected<std::size_t, std::string> insert_all(Connection& conn, const std::vector<ExpenseInput>& list,
                                                   const std::vector<std::string>& ids,
                                                   const std::vector<std::optional<ExpenseDetailsInput>>& details,
                                                   const ImportedLayout& layout) {
    TRY(transaction, Transaction::begin(conn));
    if (layout) TRY_VOID(save_layout(conn, layout->first, layout->second));
    TRY(st, Statement::prepare(conn.get(), kInsertExpenseSql));
    // `remember` is filled exactly when some id is not empty, which is what lets the loop use it
    // without a test. The table has to exist before the statement on it can be prepared.
    const bool any_id = std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return !id.empty(); });
    std::optional<Statement> remember;
    if (any_id) {
        TRY_VOID(exec_batch(conn.get(), kImportIdsTable));
        // An id that comes again replaces its old line, so it points to the expense imported last.
        TRY(prepared, Statement::prepare(conn.get(),
                                         "INSERT OR REPLACE INTO import_ids (import_id, expense_id) "
                                         "VALUES (?1, ?2)"));
        remember.emplace(std::move(*prepared));
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        st->reset();
        TRY_VOID(bind_expense_fields(*st, list[i], 1));
        TRY_VOID(st->step());
        // Read before the next inserts: a line added to import_ids changes the connection's last
        // row id too.
        const std::int64_t id = sqlite3_last_insert_rowid(conn.get());
        if (i < ids.size() && !ids[i].empty()) {
            remember->reset();
            TRY_VOID(remember->bind_text(1, ids[i]));
            TRY_VOID(remember->bind_int64(2, id));
            TRY_VOID(remember->step());
        }
        if (i < details.size() && details[i]) TRY_VOID(write_expense_details(conn, id, *details[i]));
    }
    TRY_VOID(transaction->commit());
    return list.size();
}

}  // namespace

namespace {

CommandResult preview_of_file(DbState& db, ImportSource* source, const std::string& path, const ImportOptions& options,
                           bool reset) {
    // The file is read without the lock; only the stored expenses' keys need the database.
    TRY(bytes, read_import_file(path));
    // The lock is released again before the parsing, which works on the loaded keys alone.
    TRY(stored, db.with_lock([](Connection& conn) { return load_stored_keys(conn); }));
    TRY(preview, read_import(*bytes, options, *stored));
    const auto fingerprint = layout_fingerprint(*preview);
    // A reset forgets the kept choices and also skips loading them, so the preview stays as the
    // sent options read it. A file without a fingerprint has nothing to forget or to load.
    if (fingerprint && reset) {
        TRY_VOID(db.with_lock([&](Connection& conn) { return forget_layout(conn, *fingerprint); }));
    } else if (fingerprint && !options.mapping && !options.date_order && !options.charges) {
        // Nothing chosen for this file yet: what was chosen for its layout last time.
        TRY(kept, db.with_lock([&](Connection& conn) { return load_layout(conn, *fingerprint); }));
        if (*kept) {
            TRY(again_read, read_import(*bytes, **kept, *stored));
            // The kept choices count only if the file read with them still has the same
            // fingerprint. Otherwise the first reading stands and is not marked as remembered.
            if (layout_fingerprint(*again_read) == fingerprint) {
                preview = std::move(again_read);
                preview->remembered = true;
            }
        }
    }
    if (source) {
        // Set for each preview that gets this far, also to nothing, so that the layout of an
        // earlier file is not left behind for this one.
        source->remember_layout(fingerprint ? std::optional<std::pair<std::string, std::string>>(
                                                  std::in_place, *fingerprint, layout_of(*preview))
                                            : std::nullopt);
    }
    // The file's bytes are not needed any more and are let go before the answer's text is built.
    // clear() alone would keep the memory.
    bytes->clear();
    bytes->shrink_to_fit();
    std::string out;
    append_import_preview_json(out, *preview);
    return out;
}

}  // namespace

// The arguments are checked before the dialog opens, so a bad one fails without asking the user
// for a file. The slow part owns its path and options but only refers to `db` and `source`, which
// must live until it has run.
BegunCall commands::preview_import(DbState& db, OpenDialog* dialog, ImportSource* source, const ArgReader& args) {
    TRY(again, args.optional_flag("again"));
    TRY(object, args.object("mapping"));
    TRY(options, import_options_from_json("preview_import", **object));
    TRY(reset, args.optional_flag("reset_layout"));

    std::optional<std::string> path;
    if (*again) {
        path = source ? source->last() : std::nullopt;
        if (!path) return std::unexpected(std::string(kNoImportFile));
    } else {
        path = dialog ? dialog->choose_open_path(OpenKind::statement) : std::nullopt;
        if (!path || path->empty()) return CommandResult("null");
        // Remembered before the file is read, so a file that could not be read is still the one
        // that `again` tries.
        if (source) source->remember(*path);
    }
    return SlowPart([&db, source, path = std::move(*path), options = std::move(*options),
                     reset = *reset](std::stop_token) { return preview_of_file(db, source, path, options, reset); });
}


// Gives one text per expense, "" where there is no id: for a count of 3, ["a", null, "b"] becomes
// "a", "", "b". Without an `ids` value all of them are empty. A list of another length is refused,
// because ids belong to expenses by position.
std::expected<std::vector<std::string>, std::string> import_ids_from_json(const nlohmann::json& args,
                                                                          std::size_t count) {
    std::vector<std::string> ids(count);
    const auto it = args.is_object() ? args.find("ids") : args.end();
    if (!args.is_object() || it == args.end() || it->is_null()) return ids;
    const std::string error =
        "invalid args `ids` for command `import_expenses`: expected an id or null for each "
        "expense";
    if (!it->is_array() || it->size() != count) return std::unexpected(error);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& id = (*it)[i];
        if (id.is_string()) {
            ids[i] = id.get<std::string>();
        } else if (!id.is_null()) {
            return std::unexpected(error);
        }
    }
    return ids;
}

CommandResult commands::import_expenses(DbState& db, const std::vector<ExpenseInput>& in,
                                        const std::vector<std::string>& ids,
                                        const std::vector<std::optional<ExpenseDetailsInput>>& details,
                                        const ImportedLayout& layout) {
    // Every line is checked before anything is done: the import is whole or not at all.
    std::vector<ExpenseInput> list = in;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto refused = [&](const std::string& why) {
            return std::unexpected("Expense " + std::to_string(i + 1) + " of " + std::to_string(list.size()) +
                                   " cannot be imported: " + why);
        };
        // Written as a negation so that NaN, which compares false with everything, is refused as
        // well.
        if (!(list[i].amount > 0)) return refused(kAmountNotPositive);
        if (i < details.size() && details[i]) {
            auto checked = check_expense_with_details(list[i], *details[i]);
            if (!checked) return refused(checked.error());
            // The checked expense replaces the one sent, so what is inserted is what the check
            // made of it and the details.
            list[i] = std::move(checked->expense);
        }
    }
    // Nothing to write: no backup is made, and the layout is not saved either.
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

    // The lock is held for the whole insert, and the list was checked before it, so a refused line
    // costs neither a backup nor a transaction.
    TRY(written, db.with_lock([&](Connection& conn) { return insert_all(conn, list, ids, details, layout); }));
    return std::to_string(*written);
}

}  // namespace expenses
