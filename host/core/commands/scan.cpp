#include "commands/scan.hpp"

#include "commands/receipts.hpp"
#include "db/statement.hpp"
#include "platform/platform.hpp"
#include "scan/scan.hpp"
#include "text/text_format.hpp"
#include "try.hpp"

#include <algorithm>
#include <cstdio>

namespace expenses {

namespace {

constexpr std::string_view kAttachedSql =
    "SELECT e.id,e.expense_date,e.vendor,e.amount FROM receipts r JOIN expenses e ON e.id=r.expense_id\n"
    "       WHERE r.sha256=?1 ORDER BY r.id LIMIT 1";

}  // namespace

std::string ScannedFiles::hold(File file) {
    auto kept = std::make_shared<const File>(std::move(file));
    std::lock_guard guard(mutex_);
    char token[17];
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(random_()));
    bytes_ += kept->bytes.size();
    held_.push_back({token, std::move(kept)});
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

CommandResult commands::scan_receipt(DbState* db, ScannedFiles* held, OpenDialog* dialog, const ArgReader& args) {
    TRY(file, receipt_bytes(dialog, OpenKind::scan, args));
    if (!*file) return "null";
    TRY(result, scan_receipt_bytes((*file)->name, (*file)->bytes));
    std::string attached = "null";
    if (db) {
        TRY(sha256, sha256_hex((*file)->bytes));
        TRY(found, db->with_lock([&](Connection& conn) { return already_attached_json(conn, *sha256); }));
        attached = std::move(*found);
    }
    std::string out = scan_result_json(*result);
    out.pop_back();  // the object's closing brace
    out.append(",\"file_token\":");
    if (held) {
        const std::string token =
            held->hold({std::move((*file)->name), std::move((*file)->bytes), std::move(result->text)});
        append_json_string(out, token);
    } else {
        out.append("null");
    }
    out.append(",\"already_attached\":").append(attached).push_back('}');
    return out;
}

}  // namespace expenses
