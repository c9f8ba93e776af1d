#pragma once

// Receipts leaving the program: one opened in the system's viewer, and all of them, with the
// expenses, in one ZIP for the accountant.

#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace expenses {

// The folder the receipts opened for viewing are written to, kept for the program's life: made on
// first use in the system's temporary folder, and removed with everything in it when this goes.
class ViewedReceipts {
public:
    ViewedReceipts() = default;
    ~ViewedReceipts();
    ViewedReceipts(const ViewedReceipts&) = delete;
    ViewedReceipts& operator=(const ViewedReceipts&) = delete;

    // The folder, made now when there is none yet.
    std::expected<std::string, std::string> folder();
    // The folder when one was made.
    std::optional<std::string> made() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> folder_;
};

// What opening a file for viewing answers where the program has no viewer.
inline constexpr std::string_view kNoViewer = "no viewer is available to open files";

// The error for an id no receipt has.
std::string no_receipt_error(std::int64_t id);

// The name of a receipt in the accountant's ZIP: `<date>_<vendor>_<n>.<ext>`, made safe for every
// file system, the date and vendor cut short before the number and extension are.
std::string accountant_file_name(std::string_view date, std::string_view vendor, int n, std::string_view extension);

// The handlers, named as their commands.
namespace commands {

// Writes receipt `id` to a file named after it in `viewed`'s folder and hands that to `viewer`;
// answers the file's path.
CommandResult open_receipt(DbState& db, FileViewer* viewer, ViewedReceipts* viewed, std::int64_t id);
// The ZIP for the accountant at a path the save dialog picks: expenses.csv (export_csv's text),
// receipts/ with every receipt, and receipts.csv saying which expense each belongs to. Answers
// the path, or null when no path was chosen.
CommandResult export_bundle(DbState& db, SaveDialog* dialog);

}  // namespace commands

}  // namespace expenses
