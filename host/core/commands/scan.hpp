#pragma once

// Scanning a receipt into an expense's fields (scan/scan.hpp), for the form to fill in. A scan
// takes seconds: its reading is a slow part (dispatch.hpp), which cancel_scan stops.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "platform/desktop.hpp"

#include <mutex>
#include <stop_token>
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

namespace commands {

// `{}` asks the open dialog for a picture, PDF or e-invoice (null when cancelled); `{name,
// data_base64}` scans a file the page was given. The file is taken here; reading it is the slow
// part, which answers {fields, confidence, source, text}, or kScanCancelled once `scans` cancels
// it. Stores nothing and runs without the database, so no lock is held while the OCR reads.
BegunCall scan_receipt(OpenDialog* dialog, ScanStops* scans, const ArgReader& args);
// Stops every scan accepted so far; answers null.
CommandResult cancel_scan(ScanStops* scans);

}  // namespace commands

}  // namespace expenses
