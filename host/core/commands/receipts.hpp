#pragma once

// Receipts kept with an expense: a photo or PDF per file, stored in the database itself (so a
// backup carries them), attached through the open dialog or dropped on the form.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace expenses {

class ScannedFiles;

// The largest receipt kept: a phone's photo or a scanned PDF fits many times over, and the whole
// file is held in memory while it is stored.
inline constexpr std::uint64_t kMaxReceiptBytes = 25ull * 1024 * 1024;

inline constexpr const char* kReceiptNeedsName = "A receipt needs a file name";

// The file a receipt command was given: `{name, data_base64}` from the page (a dropped file), else
// the one chosen in the open dialog for `kind` (nothing when it was cancelled). Refuses an empty
// file and one over the limit, by name.
struct ReceiptBytes {
    std::string name;
    std::string bytes;
};
std::expected<std::optional<ReceiptBytes>, std::string> receipt_bytes(OpenDialog* dialog, OpenKind kind,
                                                                      const ArgReader& args);
// The same for one file the page sent (`base64` is let go once decoded), and for one at a path.
std::expected<ReceiptBytes, std::string> page_file_bytes(std::string_view name, std::string&& base64);
std::expected<ReceiptBytes, std::string> chosen_file_bytes(const std::string& path);

// A receipt's bytes and media type, for the page to load by URL; nothing for an unknown id.
struct ReceiptFile {
    std::string media_type;
    std::string data;
};
std::expected<std::optional<ReceiptFile>, std::string> read_receipt_file(DbState& db, std::int64_t id);
// The same read by `sql`, which selects media_type and data WHERE id=?1 (a draft's file too).
std::expected<std::optional<ReceiptFile>, std::string> read_file_by_id(DbState& db, std::string_view sql,
                                                                       std::int64_t id);

// The handlers, named as their commands.
namespace commands {

// Attaches one receipt to an expense: `{expense_id}` alone asks the open dialog for a file (null
// when cancelled); `{expense_id, name, data_base64}` stores a file the page was given (dropped on the
// form); `{expense_id, scanned: TOKEN}` stores the file scan_receipt holds under the token, with the
// text the scan read, and lets it go. Answers the stored receipt without its bytes; the same bytes
// on the same expense are stored once, and attaching them again answers the receipt already there.
CommandResult add_receipt(DbState& db, ScannedFiles* scanned, OpenDialog* dialog, const ArgReader& args);
// The expense's receipts, oldest first, without their bytes.
CommandResult list_receipts(DbState& db, std::int64_t expense_id);
CommandResult delete_receipt(DbState& db, std::int64_t id);
// The ids of the expenses that have receipts, ascending, for marking the list's rows.
CommandResult receipt_marks(DbState& db);

}  // namespace commands

}  // namespace expenses
