#pragma once

// Import of expenses from a bank's file (CSV, OFX, QIF, CAMT.053, MT940): the preview of a file
// the user picks in the open dialog, and the writing of the lines the user keeps.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace expenses {

// The file chosen last in the open dialog, kept for the program's life. The preview redraws at
// once when the user changes the mapping or the date order: it reads that file again rather than
// asking for it again.
// A layout's fingerprint and its choices (layouts.hpp), kept when the lines are imported.
using ImportedLayout = std::optional<std::pair<std::string, std::string>>;

class ImportSource {
public:
    void remember(std::string path) {
        std::lock_guard guard(mutex_);
        path_ = std::move(path);
    }
    std::optional<std::string> last() const {
        std::lock_guard guard(mutex_);
        return path_;
    }
    // The layout of the file previewed last, as it was read.
    void remember_layout(ImportedLayout layout) {
        std::lock_guard guard(mutex_);
        layout_ = std::move(layout);
    }
    ImportedLayout last_layout() const {
        std::lock_guard guard(mutex_);
        return layout_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> path_;
    ImportedLayout layout_;
};

// The error of a re-read when no file has been chosen since the program started.
inline constexpr const char* kNoImportFile = "No file has been chosen to import yet.";

// The `ids` of an import_expenses argument object: nothing sent, or one string or null per expense.
// Error: "invalid args `ids` for command `import_expenses`: expected an id or null for each expense".
std::expected<std::vector<std::string>, std::string> import_ids_from_json(const nlohmann::json& args,
                                                                          std::size_t count);

// The handlers, named as their commands.
namespace commands {

// The preview of a file (statement_import.hpp's read_import): with `again` false the open dialog
// picks it (null when cancelled, or when there is no dialog) and `source` remembers it; with
// `again` true the file remembered last is read again without the dialog (kNoImportFile when there
// is none). `args` may hold `mapping`, `date_order` and `charges`; with none of them a bank's CSV
// file is read as its layout was last imported (the answer's `remembered`), and `reset_layout`
// forgets that. Answers append_import_preview_json's object. The dialog is asked here; reading the
// file is the slow part (dispatch.hpp).
BegunCall preview_import(DbState& db, OpenDialog* dialog, ImportSource* source, const ArgReader& args);
// Writes `list` as new expenses (their ids are not used) in one transaction, after a backup into
// the backups folder beside the file; answers the number written. Nothing is written when any of
// them is refused or when the backup fails. `ids` (one per expense, "" for none) are the banks' ids
// of the lines, kept in the import_ids table so that the line is known when it comes again; the
// `layout` the lines were read with is kept for the next file of that layout. `details` (one per
// expense, none for none) are stored with them, checked as save_expense_with_details checks them
// (an original amount makes the amount): one refused refuses the import, "Expense N of M cannot
// be imported: REASON".
CommandResult import_expenses(DbState& db, const std::vector<ExpenseInput>& list, const std::vector<std::string>& ids,
                              const std::vector<std::optional<ExpenseDetailsInput>>& details,
                              const ImportedLayout& layout);

}  // namespace commands

}  // namespace expenses
