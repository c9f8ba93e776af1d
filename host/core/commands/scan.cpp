/*
 * Runs receipt scans that can be cancelled, and holds the scanned files until they are attached to
 * an expense. scan_receipt loads the file at once and returns a SlowPart that reads it later,
 * registered in ScanStops so that a cancel reaches it. When the reading succeeds, scan_answer puts
 * the file into ScannedFiles and answers a token, which add_receipt trades for the bytes and text.
 * ScanStops and ScannedFiles each guard their list with a mutex, and must outlive the slow parts
 * pointing to them.
 */
#include "commands/scan.hpp"

#include "commands/receipts.hpp"
#include "db/statement.hpp"
#include "platform/platform.hpp"
#include "scan/scan.hpp"
#include "text/text_format.hpp"
#include "try.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace expenses {

std::stop_source ScanStops::accept() {
    std::lock_guard guard(mutex_);
    // The copy returned shares its stop state with the one in the list, so a stop requested
    // through either reaches the tokens of both.
    return scans_.emplace_back();
}

void ScanStops::forget(const std::stop_source& scan) {
    std::lock_guard guard(mutex_);
    // Stop sources are equal when they share a stop state, so only this scan's entry goes.
    std::erase(scans_, scan);
}

void ScanStops::cancel_all() {
    std::lock_guard guard(mutex_);
    // request_stop() runs the registered stop callbacks on this thread while the mutex is held, so
    // such a callback must not call into ScanStops. The entries stay until their scans are
    // forgotten.
    for (std::stop_source& scan : scans_) scan.request_stop();
}

namespace {

// One accepted scan, forgotten by its stops when its slow part goes, run or not.
class AcceptedScan {
public:
    // Without `stops` the source stands alone: cancel_all cannot reach it, but slow_scan can still
    // stop it on closing.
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

namespace {

// The same bytes may be attached to several expenses; the receipt with the lowest id decides which
// is named.
constexpr std::string_view kAttachedSql =
    "SELECT e.id,e.expense_date,e.vendor,e.amount FROM receipts r JOIN expenses e ON e.id=r.expense_id\n"
    "       WHERE r.sha256=?1 ORDER BY r.id LIMIT 1";

}  // namespace

std::string ScannedFiles::hold(File file) {
    auto kept = std::make_shared<const File>(std::move(file));
    std::lock_guard guard(mutex_);
    char token[17];
    // Sixteen hex digits and the closing zero fill the 17 characters exactly.
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(random_()));
    // Counted before the next line moves `kept` away.
    bytes_ += kept->bytes.size();
    held_.push_back({token, std::move(kept)});
    // The oldest go first. The byte limit spares the last file, so a single file larger than that
    // limit is still held.
    while (held_.size() > kHeldScans || (bytes_ > kHeldScanBytes && held_.size() > 1)) {
        bytes_ -= held_.front().file->bytes.size();
        held_.pop_front();
    }
    return token;
}

std::shared_ptr<const ScannedFiles::File> ScannedFiles::find(std::string_view token) const {
    std::lock_guard guard(mutex_);
    for (const Held& held : held_) {
        if (held.token == token) return held.file;
    }
    return nullptr;
}

void ScannedFiles::forget(std::string_view token) {
    std::lock_guard guard(mutex_);
    const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& held) { return held.token == token; });
    // A token already pushed out or forgotten is no error.
    if (it == held_.end()) return;
    bytes_ -= it->file->bytes.size();
    held_.erase(it);
}

std::expected<std::string, std::string> already_attached_json(Connection& conn, std::string_view sha256) {
    TRY(st, Statement::prepare(conn.get(), kAttachedSql));
    TRY_VOID(st->bind_text(1, sha256));
    TRY(row, st->step());
    if (!*row) return std::string("null");
    TRY(id, st->id(0));
    TRY(date, st->text(1));
    TRY(vendor, st->text(2));
    TRY(amount, st->amount(3));
    std::string out = "{\"expense_id\":" + std::to_string(*id) + ",\"expense_date\":";
    append_json_string(out, *date);
    out.append(",\"vendor\":");
    append_json_string(out, *vendor);
    out.append(",\"amount\":");
    append_json_number(out, *amount);
    out.push_back('}');
    return out;
}

namespace {

// The scan's answer with the file's token and the receipt already holding the same bytes.
CommandResult scan_answer(DbState* db, ScannedFiles* held, ReceiptBytes file, ScanResult result) {
    std::string attached = "null";
    if (db) {
        // The digest needs the bytes before hold() takes them away below. An error up to here
        // leaves nothing held.
        TRY(sha256, sha256_hex(file.bytes));
        TRY(found, db->with_lock([&](Connection& conn) { return already_attached_json(conn, *sha256); }));
        attached = std::move(*found);
    }
    // Written before the text is moved out of `result` into the held file.
    std::string out = scan_result_json(result);
    out.pop_back();  // the object's closing brace
    out.append(",\"file_token\":");
    if (held) {
        const std::string token = held->hold({std::move(file.name), std::move(file.bytes), std::move(result.text)});
        append_json_string(out, token);
    } else {
        out.append("null");
    }
    out.append(",\"already_attached\":").append(attached).push_back('}');
    return out;
}

}  // namespace

SlowPart slow_scan(ScanStops* scans, ReceiptBytes file, ScanFinish finish) {
    // AcceptedScan can be neither copied nor moved, so a unique_ptr carries it. It is made here
    // rather than at the run, so a cancel also reaches a scan still waiting. Running uses up
    // `file`, so a slow part is good for one run.
    return SlowPart([file = std::move(file), finish = std::move(finish),
                     scan = std::make_unique<AcceptedScan>(scans)](std::stop_token closing) mutable -> CommandResult {
        std::stop_source& own = scan->source();
        // Closing the program stops the scan as a cancel does.
        const std::stop_callback on_close(closing, [&own] { own.request_stop(); });
        const std::stop_token stop = own.get_token();
        // Catches a cancel made while the scan waited, and a closing already under way, for which
        // the callback ran inside its constructor; the file is then not read at all.
        if (stop.stop_requested()) return std::unexpected(std::string(kScanCancelled));
        auto reading = scan_receipt_bytes(file.name, file.bytes, stop);
        // A cancel that came before the answer wins over whatever the reading made of it.
        if (stop.stop_requested()) return std::unexpected(std::string(kScanCancelled));
        return finish(std::move(file), std::move(reading));
    });
}

BegunCall commands::scan_receipt(DbState* db, ScannedFiles* held, OpenDialog* dialog, ScanStops* scans,
                                 const ArgReader& args) {
    // The file is chosen and loaded before there is a slow part, so a refused file or a cancelled
    // dialog is answered at once.
    auto file = receipt_bytes(dialog, OpenKind::scan, args);
    if (!file) return CommandResult(std::unexpected(std::move(file.error())));
    if (!*file) return CommandResult("null");
    return slow_scan(scans, std::move(**file),
                     [db, held](ReceiptBytes read, std::expected<ScanResult, std::string> reading) -> CommandResult {
                         if (!reading) return std::unexpected(std::move(reading.error()));
                         return scan_answer(db, held, std::move(read), std::move(*reading));
                     });
}

CommandResult commands::cancel_scan(ScanStops* scans) {
    // Stops every scan accepted and not yet forgotten, waiting ones included; each then answers
    // kScanCancelled for itself.
    if (scans) scans->cancel_all();
    return "null";
}

}  // namespace expenses
