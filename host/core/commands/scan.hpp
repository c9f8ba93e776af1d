#pragma once

// Scanning a receipt into an expense's fields (scan/scan.hpp), for the form to fill in, and the
// scanned files held until the form's save attaches one. A scan takes seconds: its reading is a
// slow part (dispatch.hpp), which cancel_scan stops.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "commands/receipts.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"
#include "scan/scan_result.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

// The error of a scan stopped by cancel_scan.
inline constexpr const char* kScanCancelled = "The scan was cancelled";

// The scans accepted and not yet answered. A scan is accepted on the thread that takes the calls,
// so a cancel that comes after it stops it whether it runs already or still waits its turn.
class ScanStops {
public:
    std::stop_source accept();
    // The scan has its answer (or will never get one).
    void forget(const std::stop_source& scan);
    void cancel_all();

private:
    std::mutex mutex_;
    std::vector<std::stop_source> scans_;
};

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

// A file's reading as a slow part: stopped by cancel_scan or the program closing (kScanCancelled
// whatever the reading made of it), else `finish` makes the answer of the file and its reading.
using ScanFinish =
    std::move_only_function<CommandResult(ReceiptBytes file, std::expected<ScanResult, std::string> reading)>;
SlowPart slow_scan(ScanStops* scans, ReceiptBytes file, ScanFinish finish);

namespace commands {

// `{}` asks the open dialog for a picture, PDF or e-invoice (null when cancelled); `{name,
// data_base64}` scans a file the page was given. The file is taken here; reading it is the slow
// part, which answers {fields, confidence, source, text, file_token, already_attached}, or
// kScanCancelled once `scans` cancels it: the file is held under the token (none without `held`),
// and `already_attached` names the expense a receipt of the same bytes belongs to (null, and not
// looked for without `db`). Stores nothing; the lock is taken only after the reading, briefly, so
// none is held while the OCR reads.
BegunCall scan_receipt(DbState* db, ScannedFiles* held, OpenDialog* dialog, ScanStops* scans, const ArgReader& args);
// Stops every scan accepted so far; answers null.
CommandResult cancel_scan(ScanStops* scans);

}  // namespace commands

}  // namespace expenses
