#include "commands/scan.hpp"

#include "commands/receipts.hpp"
#include "scan/scan.hpp"
#include "try.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace expenses {

std::stop_source ScanStops::accept() {
    std::lock_guard guard(mutex_);
    return scans_.emplace_back();
}

void ScanStops::forget(const std::stop_source& scan) {
    std::lock_guard guard(mutex_);
    std::erase(scans_, scan);
}

void ScanStops::cancel_all() {
    std::lock_guard guard(mutex_);
    for (std::stop_source& scan : scans_) scan.request_stop();
}

namespace {

// One accepted scan, forgotten by its stops when its slow part goes, run or not.
class AcceptedScan {
public:
    explicit AcceptedScan(ScanStops* stops) : stops_(stops), source_(stops ? stops->accept() : std::stop_source()) {}
    ~AcceptedScan() {
        if (stops_) stops_->forget(source_);
    }
    AcceptedScan(const AcceptedScan&) = delete;
    AcceptedScan& operator=(const AcceptedScan&) = delete;

    std::stop_source& source() { return source_; }

private:
    ScanStops* stops_;
    std::stop_source source_;
};

}  // namespace

BegunCall commands::scan_receipt(OpenDialog* dialog, ScanStops* scans, const ArgReader& args) {
    auto file = receipt_bytes(dialog, OpenKind::scan, args);
    if (!file) return CommandResult(std::unexpected(std::move(file.error())));
    if (!*file) return CommandResult("null");
    return SlowPart([file = std::move(**file),
                     scan = std::make_unique<AcceptedScan>(scans)](std::stop_token closing) -> CommandResult {
        std::stop_source& own = scan->source();
        // Closing the program stops the scan as a cancel does.
        const std::stop_callback on_close(closing, [&own] { own.request_stop(); });
        const std::stop_token stop = own.get_token();
        if (stop.stop_requested()) return std::unexpected(std::string(kScanCancelled));
        auto result = scan_receipt_bytes(file.name, file.bytes, stop);
        // A cancel that came before the answer wins over whatever the reading made of it.
        if (stop.stop_requested()) return std::unexpected(std::string(kScanCancelled));
        if (!result) return std::unexpected(std::move(result.error()));
        return scan_result_json(*result);
    });
}

CommandResult commands::cancel_scan(ScanStops* scans) {
    if (scans) scans->cancel_all();
    return "null";
}

}  // namespace expenses
