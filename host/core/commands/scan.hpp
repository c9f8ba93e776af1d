#pragma once

// Scanning a receipt into an expense's fields (scan/scan.hpp), for the form to fill in, and the
// scanned files held until the form's save attaches one.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

namespace expenses {

// At most this many scanned files are held, and at most this many bytes of them in all.
inline constexpr std::size_t kHeldScans = 8;
inline constexpr std::uint64_t kHeldScanBytes = 100ull * 1024 * 1024;

inline constexpr const char* kScanNoLongerHeld =
    "The scanned file is no longer held: scan the receipt again to attach it";

// Scanned files in memory under a token each, the oldest let go first past the bounds, for a
// later add_receipt to store one. Calls may come from several threads.
class ScannedFiles {
public:
    struct File {
        std::string name;
        std::string bytes;
        std::string text;  // what the scan read, kept with the receipt
    };

    // Holds `file` and answers its token, a short text of letters and digits.
    std::string hold(File file);
    // The file under `token`, or null when it is not held (never was, or was let go).
    std::shared_ptr<const File> find(std::string_view token) const;
    void forget(std::string_view token);

private:
    struct Held {
        std::string token;
        std::shared_ptr<const File> file;
    };
    mutable std::mutex mutex_;
    std::deque<Held> held_;  // oldest first
    std::uint64_t bytes_ = 0;
    std::mt19937_64 random_{std::random_device{}()};
};

// "null", or {"expense_id", "expense_date", "vendor", "amount"} of the oldest stored receipt with
// these bytes (their SHA-256 in hex), under the lock the caller holds.
std::expected<std::string, std::string> already_attached_json(Connection& conn, std::string_view sha256);

namespace commands {

// `{}` asks the open dialog for a picture, PDF or e-invoice (null when cancelled); `{name,
// data_base64}` scans a file the page was given. Answers {fields, confidence, source, text,
// file_token, already_attached}: the file is held under the token (none without `held`), and
// `already_attached` names the expense a receipt of the same bytes belongs to (null, and not
// looked for without `db`). Stores nothing; the lock is taken only after the scan, briefly.
CommandResult scan_receipt(DbState* db, ScannedFiles* held, OpenDialog* dialog, const ArgReader& args);

}  // namespace commands

}  // namespace expenses
