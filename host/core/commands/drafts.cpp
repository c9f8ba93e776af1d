/*
 * Keeps receipt files as rows of receipt_drafts until they are saved or discarded. Adding checks
 * each file and stores its bytes; scanning reads them back, scans without the database lock, and
 * writes the outcome to the same row. Saving copies the row into receipts under a new expense and
 * then deletes it. Because the lock is free during a scan, a draft can vanish meanwhile, so its
 * row is checked for again when the outcome is written. Adding, scanning and listing answer drafts
 * through append_draft.
 */
#include "commands/drafts.hpp"

#include "commands/expenses.hpp"
#include "commands/receipt_texts.hpp"
#include "commands/scan.hpp"
#include "commands/tax.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "files/media_type.hpp"
#include "platform/platform.hpp"
#include "scan/receipt_kind.hpp"
#include "scan/scan.hpp"
#include "text/column_json.hpp"
#include "text/text_format.hpp"
#include "try.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <functional>
#include <vector>

namespace expenses {

namespace {

constexpr std::string_view kInsertSql =
    "INSERT INTO receipt_drafts (file_name,media_type,size,sha256,data) VALUES (?1,?2,?3,?4,?5)";
// append_draft reads these by position, so a change of order must be made there too. The data and
// text columns are left out, which keeps the files' bytes out of a listing.
constexpr std::string_view kColumns =
    "SELECT id,file_name,media_type,size,sha256,added_at,scan,error FROM receipt_drafts";
constexpr std::string_view kBytesSql = "SELECT file_name,data FROM receipt_drafts WHERE id=?1";
// Each run sets all three columns. SQLite takes an unbound parameter as null, so a successful scan
// clears an earlier error, and a refused one clears an earlier answer and text.
constexpr std::string_view kScannedSql = "UPDATE receipt_drafts SET scan=?2,text=?3,error=?4 WHERE id=?1";
constexpr std::string_view kTextSql = "SELECT text FROM receipt_drafts WHERE id=?1";
constexpr std::string_view kAttachSql =
    "INSERT INTO receipts (expense_id,file_name,media_type,size,sha256,data)\n"
    "       SELECT ?1,file_name,media_type,size,sha256,data FROM receipt_drafts WHERE id=?2";
constexpr std::string_view kDeleteSql = "DELETE FROM receipt_drafts WHERE id=?1";
constexpr std::string_view kFileSql = "SELECT media_type,data FROM receipt_drafts WHERE id=?1";

// The members a scan answers besides its text, from the stored answer; null each when there is none
// (not scanned yet, or a stored text that does not read).
void append_scan(std::string& out, std::string_view stored) {
    // With exceptions off, unreadable text gives a discarded value. That is not an object, so it
    // becomes an empty one and the draft is answered as not scanned.
    nlohmann::ordered_json scan = nlohmann::ordered_json::parse(stored, nullptr, false);
    if (!scan.is_object()) scan = nlohmann::ordered_json::object();
    out.append(",\"scanned\":").append(scan.empty() ? "false" : "true");
    for (const char* key : {"fields", "confidence", "source"}) {
        out.append(",\"").append(key).append("\":");
        const auto it = scan.find(key);
        out.append(it == scan.end() ? "null" : it->dump());
    }
}

// One draft row (kColumns) as the commands answer it.
std::expected<void, std::string> append_draft(Connection& conn, std::string& out, const Statement& st) {
    TRY(id, st.id(0));
    TRY(size, st.id(3));
    TRY(sha256, st.text(4));
    out.append("{\"id\":").append(std::to_string(*id));
    TRY_VOID(put_text(out, ",\"file_name\":", st, 1));
    TRY_VOID(put_text(out, ",\"media_type\":", st, 2));
    out.append(",\"size\":").append(std::to_string(*size));
    TRY_VOID(put_text(out, ",\"added_at\":", st, 5));
    TRY(scan, st.text(6));
    append_scan(out, *scan);
    out.append(",\"error\":");
    if (st.is_null(7)) {
        out.append("null");
    } else {
        // The key is already written, so the empty prefix makes this add only the value.
        TRY_VOID(put_text(out, "", st, 7));
    }
    // Asked anew whenever a draft is answered, by the file's hash, and not stored with the draft.
    TRY(attached, already_attached_json(conn, *sha256));
    out.append(",\"already_attached\":").append(*attached).push_back('}');
    return {};
}

// The draft `id` as answered, under the lock held.
CommandResult draft_json(Connection& conn, std::int64_t id) {
    // Runs on the caller's connection, so inside add_drafts it sees rows not yet committed.
    TRY(st, Statement::prepare(conn.get(), std::string(kColumns) + " WHERE id=?1"));
    TRY_VOID(st->bind_int64(1, id));
    TRY(row, st->step());
    if (!*row) return std::unexpected(no_such_draft(id));
    std::string out;
    TRY_VOID(append_draft(conn, out, *st));
    return out;
}

// The files of an add_drafts call, handed out one at a time: false when there are no more.
using NextFile = std::function<std::expected<bool, std::string>(ReceiptBytes&)>;

// Matches the wording of ArgReader's failures, for faults found here inside the array.
std::string files_error(std::string_view reason) {
    return "invalid args `files` for command `add_drafts`: " + std::string(reason);
}

}  // namespace

std::string no_such_draft(std::int64_t id) { return "There is no draft with id " + std::to_string(id); }

// Files come from the page when `files` was sent and is not null, otherwise from the dialog, which
// is shown before the lock is taken. next_file hides the difference from the loop: it fails,
// answers false at the end, or fills in the next file and answers true.
CommandResult commands::add_drafts(DbState& db, OpenDialog* dialog, const ArgReader& args) {
    std::vector<std::string> paths;
    const nlohmann::json* files = nullptr;
    // Comes before has(), so unreadable argument text ends the call here instead of going on to
    // the dialog.
    TRY(root, args.object("files"));
    if (args.has("files")) {
        files = &(*root)->at("files");
        if (!files->is_array()) return std::unexpected(files_error("expected an array"));
        if (files->empty()) return std::unexpected(files_error("no file was given"));
    } else {
        paths = dialog ? dialog->choose_open_paths(OpenKind::scan) : std::vector<std::string>{};
        if (paths.empty()) return "null";
    }
    std::size_t next = 0;
    const NextFile next_file = [&](ReceiptBytes& file) -> std::expected<bool, std::string> {
        if (files) {
            if (next >= files->size()) return false;
            const nlohmann::json& item = (*files)[next++];
            const auto name = item.is_object() ? item.find("name") : item.end();
            const auto data = item.is_object() ? item.find("data_base64") : item.end();
            if (!item.is_object() || name == item.end() || !name->is_string() || data == item.end() ||
                !data->is_string())
                return std::unexpected(files_error("each file needs a name and data_base64"));
            TRY(read, page_file_bytes(name->get_ref<const std::string&>(), data->get<std::string>()));
            file = std::move(*read);
            return true;
        }
        if (next >= paths.size()) return false;
        TRY(read, chosen_file_bytes(paths[next++]));
        file = std::move(*read);
        return true;
    };
    // One transaction, a file at a time: a refusal leaves nothing, and no more than one file is
    // held in memory.
    return db.with_lock([&](Connection& conn) -> CommandResult {
        TRY(transaction, Transaction::begin(conn));
        TRY(insert, Statement::prepare(conn.get(), kInsertSql));
        std::vector<std::int64_t> ids;
        ReceiptBytes file;
        for (;;) {
            TRY(more, next_file(file));
            if (!*more) break;
            if (auto refusal = receipt_kind_refusal(file.name, file.bytes)) return std::unexpected(std::move(*refusal));
            TRY(sha256, sha256_hex(file.bytes));
            // SQLite refuses to bind to a statement that was stepped and not reset, which is its
            // state from the second file on.
            insert->reset();
            TRY_VOID(insert->bind_text(1, file.name));
            TRY_VOID(insert->bind_text(2, sniff_media_type(file.bytes)));
            TRY_VOID(insert->bind_int64(3, static_cast<std::int64_t>(file.bytes.size())));
            TRY_VOID(insert->bind_text(4, *sha256));
            TRY_VOID(insert->bind_blob(5, file.bytes));
            TRY_VOID(insert->step());
            ids.push_back(sqlite3_last_insert_rowid(conn.get()));
        }
        std::string out = "[";
        // Built before the commit, so a failure to read a draft back also keeps no files. The text
        // starts as one bracket, so a size above 1 means a draft is already there and a comma is
        // due.
        for (const std::int64_t id : ids) {
            if (out.size() > 1) out.push_back(',');
            TRY(draft, draft_json(conn, id));
            out.append(*draft);
        }
        out.push_back(']');
        TRY_VOID(transaction->commit());
        return out;
    });
}

// Works in two parts: a short read of the bytes under the lock, then the slow scan. An unknown id
// is answered at once, without starting a scan.
BegunCall commands::scan_draft(DbState& db, ScanStops* scans, std::int64_t id) {
    ReceiptBytes file;
    auto read = db.with_lock([&](Connection& conn) -> std::expected<void, std::string> {
        TRY(st, Statement::prepare(conn.get(), kBytesSql));
        TRY_VOID(st->bind_int64(1, id));
        TRY(row, st->step());
        if (!*row) return std::unexpected(no_such_draft(id));
        TRY(name, st->text(0));
        // Copied into file, because the scan goes on after this statement and the lock are gone.
        file.name = std::string(*name);
        file.bytes = std::string(st->blob(1));
        return {};
    });
    if (!read) return CommandResult(std::unexpected(std::move(read.error())));
    // Read without the lock: OCR takes seconds, and other calls go on meanwhile.
    return slow_scan(scans, std::move(file),
                     [db = &db, id](ReceiptBytes, std::expected<ScanResult, std::string> scan) -> CommandResult {
        // Runs once the scan has ended, perhaps after the call that began it, so db and id are
        // captured by value. The bytes handed back are not needed: the row still has them.
        std::string answer, text, error;
        if (scan) {
            answer = scan_result_json(*scan);
            text = std::move(scan->text);
            // The text is kept apart; the stored answer is what the list shows.
            auto parsed = nlohmann::ordered_json::parse(answer, nullptr, false);
            if (parsed.is_object()) parsed.erase("text");
            answer = parsed.dump();
        } else {
            error = scan.error();
        }
        return db->with_lock([&](Connection& conn) -> CommandResult {
            TRY(st, Statement::prepare(conn.get(), kScannedSql));
            TRY_VOID(st->bind_int64(1, id));
            if (scan) {
                TRY_VOID(st->bind_text(2, answer));
                TRY_VOID(st->bind_text(3, text));
            } else {
                TRY_VOID(st->bind_text(4, error));
            }
            TRY_VOID(st->step());
            // Discarded while it was read.
            if (sqlite3_changes(conn.get()) == 0) return std::unexpected(no_such_draft(id));
            // A refused scan is still a successful call here: the answer is the draft with its
            // error set.
            return draft_json(conn, id);
        });
    });
}

CommandResult commands::list_drafts(DbState& db) {
    return db.with_lock([](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), std::string(kColumns) + " ORDER BY id"));
        std::string out = "[";
        for (;;) {
            TRY(row, st->step());
            if (!*row) break;
            if (out.size() > 1) out.push_back(',');
            // This runs a further lookup on the same connection while st is still on its row;
            // SQLite allows several open statements at once.
            TRY_VOID(append_draft(conn, out, *st));
        }
        out.push_back(']');
        return out;
    });
}

CommandResult commands::discard_draft(DbState& db, std::int64_t id) {
    return db.with_lock([id](Connection& conn) -> CommandResult {
        TRY_VOID(run_for(conn, kDeleteSql, id));
        return "null";
    });
}

// The input is checked before the lock is taken. Then the order matters: the draft must exist, the
// expense is written so that its id is known, the file is copied under that id, and only then is
// the draft deleted, since the copy reads from its row. An early return skips the commit.
CommandResult commands::save_draft(DbState& db, std::int64_t id, const ExpenseInput& expense,
                                   const ExpenseDetailsInput& details) {
    // A draft becomes a new expense, whatever id was sent.
    ExpenseInput in = expense;
    in.id = 0;
    TRY(checked, check_expense_with_details(in, details));
    return db.with_lock([&](Connection& conn) -> CommandResult {
        TRY(transaction, Transaction::begin(conn));
        TRY(text_st, Statement::prepare(conn.get(), kTextSql));
        TRY_VOID(text_st->bind_int64(1, id));
        TRY(found, text_st->step());
        if (!*found) return std::unexpected(no_such_draft(id));
        // A refused scan leaves the text null, and then no text is kept for the receipt. Testing
        // for null tells this apart from a scan that found an empty text.
        const bool scanned = !text_st->is_null(0);
        TRY(text, text_st->text(0));
        TRY(expense_id, write_expense_with_details(conn, *checked));
        TRY(attach, Statement::prepare(conn.get(), kAttachSql));
        TRY_VOID(attach->bind_int64(1, *expense_id));
        TRY_VOID(attach->bind_int64(2, id));
        TRY_VOID(attach->step());
        // The last inserted row is now the receipt, not the expense, so no other insert may come
        // between the attach step and this line.
        if (scanned) TRY_VOID(keep_receipt_text(conn, sqlite3_last_insert_rowid(conn.get()), *text));
        TRY_VOID(run_for(conn, kDeleteSql, id));
        TRY_VOID(transaction->commit());
        return std::to_string(*expense_id);
    });
}

std::expected<std::optional<ReceiptFile>, std::string> read_draft_file(DbState& db, std::int64_t id) {
    return read_file_by_id(db, kFileSql, id);
}

}  // namespace expenses
