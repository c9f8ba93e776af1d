/*
 * Takes a receipt's bytes from the page, the open dialog or a finished scan, and keeps them as
 * rows of the database. Files from the page or the dialog are first cut to a bare name and checked
 * for size. store_receipt then works out type, digest and text before taking the lock, and writes
 * everything in one transaction. Expense and sha256 together identify a receipt, so attaching the
 * same bytes twice finds the first row. Commands answer JSON text, in which "null" stands for
 * nothing chosen or nothing to tell.
 */
#include "commands/receipts.hpp"

#include "commands/expenses.hpp"
#include "commands/receipt_texts.hpp"
#include "commands/scan.hpp"
#include "db/transaction.hpp"
#include "scan/scan.hpp"
#include "text/base64.hpp"
#include "text/column_json.hpp"
#include "files/media_type.hpp"
#include "platform/platform.hpp"
#include "db/statement.hpp"
#include "try.hpp"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace expenses {

namespace {

constexpr std::string_view kExpenseExistsSql = "SELECT 1 FROM expenses WHERE id=?1";
// A second copy of the same bytes on the same expense changes nothing: the first stays, name and all.
constexpr std::string_view kInsertSql =
    "INSERT INTO receipts (expense_id,file_name,media_type,size,sha256,data) VALUES (?1,?2,?3,?4,?5,?6)\n"
    "       ON CONFLICT (expense_id,sha256) DO NOTHING";
constexpr std::string_view kListSql =
    "SELECT id,expense_id,file_name,media_type,size,sha256,added_at FROM receipts WHERE expense_id=?1 ORDER BY id";
// Finds the row by its unique pair, because an insert that did nothing leaves SQLite's last row id
// pointing elsewhere.
constexpr std::string_view kFindSql =
    "SELECT id,expense_id,file_name,media_type,size,sha256,added_at FROM receipts WHERE expense_id=?1 AND sha256=?2";
constexpr std::string_view kDeleteSql = "DELETE FROM receipts WHERE id=?1";
// A receipt's text lives in a table of its own, so deleting a receipt takes two statements.
constexpr std::string_view kDeleteTextSql = "DELETE FROM receipt_texts WHERE receipt_id=?1";
constexpr std::string_view kMarksSql = "SELECT DISTINCT expense_id FROM receipts ORDER BY expense_id";
constexpr std::string_view kFileSql = "SELECT media_type,data FROM receipts WHERE id=?1";

std::string too_large(std::string_view name) {
    return "Receipt is larger than 25 MB: " + std::string(name);
}

// One receipt row (id,expense_id,file_name,media_type,size,sha256,added_at) as a JSON object.
std::expected<void, std::string> append_receipt(std::string& out, const Statement& st) {
    // The column positions are those of kListSql and kFindSql, which must keep the same order.
    // After an error `out` may hold half an object, so callers drop the whole text.
    TRY(id, st.id(0));
    TRY(expense_id, st.id(1));
    TRY(size, st.id(4));
    out.append("{\"id\":").append(std::to_string(*id));
    out.append(",\"expense_id\":").append(std::to_string(*expense_id));
    TRY_VOID(put_text(out, ",\"file_name\":", st, 2));
    TRY_VOID(put_text(out, ",\"media_type\":", st, 3));
    out.append(",\"size\":").append(std::to_string(*size));
    TRY_VOID(put_text(out, ",\"sha256\":", st, 5));
    TRY_VOID(put_text(out, ",\"added_at\":", st, 6));
    out.push_back('}');
    return {};
}

// The last part of a path of either system: the page hands over a name, the dialog a full path.
std::string base_name(std::string_view path) {
    // Both separators cut on either system: "C:\scans\a.pdf" gives "a.pdf", "a.pdf" stays whole,
    // and "scans/" gives an empty name, which page_file_bytes refuses.
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A chosen file's bytes; the size is asked first so that a huge file is refused unread.
std::expected<std::string, std::string> read_receipt_from(const std::string& path, const std::string& name) {
    namespace fs = std::filesystem;
    // The path's bytes are taken as UTF-8; without char8_t, Windows would read them in its narrow
    // code page and miss names with other letters.
    const fs::path file(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::unexpected("Cannot read the receipt " + name + ": " + os_error_text(ec.value()));
    if (size > kMaxReceiptBytes) return std::unexpected(too_large(name));
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("Cannot read the receipt " + name + ": it cannot be opened");
    // The file may grow while it is read: at most one byte past the limit is taken.
    std::string bytes(static_cast<std::size_t>(kMaxReceiptBytes) + 1, '\0');
    // A file shorter than the buffer ends the read with eofbit and failbit set, so only bad()
    // tells a real failure, and gcount() gives the length that was read.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::unexpected("Cannot read the receipt " + name + ": it cannot be read to the end");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxReceiptBytes) return std::unexpected(too_large(name));
    // The buffer was made for the full limit and one byte more; a small photo asks to give the
    // rest back.
    bytes.shrink_to_fit();
    return bytes;
}

// Stores `bytes` as a receipt of `expense_id` named `name`, with the text the search finds it by:
// what a scan read from it (`scanned_text`), else what a PDF's text or an e-invoice gives without
// OCR; answers the stored row.
CommandResult store_receipt(DbState& db, std::int64_t expense_id, const std::string& name, const std::string& bytes,
                            const std::string* scanned_text = nullptr) {
    // The type is judged from the content; the file's name has no say in it.
    const std::string_view media_type = sniff_media_type(bytes);
    // Hashed and read before the lock: other calls need not wait for 25 MB of digest or a PDF's pages.
    TRY(sha256, sha256_hex(bytes));
    // A scan's text is taken even when it is empty; only a null pointer has the bytes read again
    // here.
    const std::optional<std::string> text =
        scanned_text ? std::optional<std::string>(*scanned_text) : receipt_text_without_ocr(bytes);
    return db.with_lock([&](Connection& conn) -> CommandResult {
        // The expense check, insert, lookup and text share one transaction with the commit last,
        // so a receipt is not committed when keeping its text fails.
        TRY(transaction, Transaction::begin(conn));
        TRY(exists, Statement::prepare(conn.get(), kExpenseExistsSql));
        TRY_VOID(exists->bind_int64(1, expense_id));
        TRY(found, exists->step());
        if (!*found)
            return std::unexpected("Cannot attach the receipt: there is no expense with id " +
                                   std::to_string(expense_id));
        TRY(insert, Statement::prepare(conn.get(), kInsertSql));
        TRY_VOID(insert->bind_int64(1, expense_id));
        TRY_VOID(insert->bind_text(2, name));
        TRY_VOID(insert->bind_text(3, media_type));
        TRY_VOID(insert->bind_int64(4, static_cast<std::int64_t>(bytes.size())));
        TRY_VOID(insert->bind_text(5, *sha256));
        TRY_VOID(insert->bind_blob(6, bytes));
        TRY_VOID(insert->step());
        // The new row, or the one already holding these bytes.
        TRY(st, Statement::prepare(conn.get(), kFindSql));
        TRY_VOID(st->bind_int64(1, expense_id));
        TRY_VOID(st->bind_text(2, *sha256));
        TRY(row, st->step());
        if (!*row) return std::unexpected(std::string(kNoRows));
        // The row may be an earlier receipt with the same bytes: its text is then replaced by this
        // one. With no text to give, one kept before stays.
        if (text) {
            TRY(id, st->id(0));
            TRY_VOID(keep_receipt_text(conn, *id, *text));
        }
        std::string out;
        // Built before the commit, so that an error in building the answer is not reported for a
        // receipt already stored.
        TRY_VOID(append_receipt(out, *st));
        TRY_VOID(transaction->commit());
        return out;
    });
}

}  // namespace

// The length is checked before decoding, to spare the work and memory for a hopeless text. A file
// of exactly 26,214,400 bytes encodes to 34,952,536 digits, and 34,952,536 / 4 * 3 = 26,214,402,
// which the allowance of 3 lets pass.
std::expected<ReceiptBytes, std::string> page_file_bytes(std::string_view name, std::string&& base64) {
    ReceiptBytes file;
    file.name = base_name(name);
    if (file.name.empty()) return std::unexpected(std::string(kReceiptNeedsName));
    // Four base64 digits carry three bytes: a text this long cannot be under the limit.
    if (base64.size() / 4 * 3 > kMaxReceiptBytes + 3) return std::unexpected(too_large(file.name));
    auto bytes = decode_base64(base64);
    if (!bytes) return std::unexpected("Receipt data is not valid base64: " + file.name);
    // The encoded text is a third larger than the file; it is released here so that both are not
    // held through the rest of the call.
    base64.clear();
    base64.shrink_to_fit();
    file.bytes = std::move(*bytes);
    // The estimate above can pass a text that decodes to 26,214,402 bytes, so the exact size is
    // checked as well.
    if (file.bytes.size() > kMaxReceiptBytes) return std::unexpected(too_large(file.name));
    if (file.bytes.empty()) return std::unexpected("Receipt is empty: " + file.name);
    return file;
}

std::expected<ReceiptBytes, std::string> chosen_file_bytes(const std::string& path) {
    ReceiptBytes file;
    file.name = base_name(path);
    TRY(bytes, read_receipt_from(path, file.name));
    file.bytes = std::move(*bytes);
    if (file.bytes.empty()) return std::unexpected("Receipt is empty: " + file.name);
    return file;
}

std::expected<std::optional<ReceiptBytes>, std::string> receipt_bytes(OpenDialog* dialog, OpenKind kind,
                                                                      const ArgReader& args) {
    // Either argument alone selects the page's file, so a half-filled request does not open a
    // dialog by surprise.
    if (args.has("data_base64") || args.has("name")) {
        TRY(name, args.text("name"));
        TRY(text, args.text("data_base64"));
        TRY(file, page_file_bytes(*name, std::move(*text)));
        return std::optional<ReceiptBytes>(std::move(*file));
    }
    // A missing dialog counts as a cancelled one: the answer is an empty optional, not an error.
    auto path = dialog ? dialog->choose_open_path(kind) : std::nullopt;
    if (!path || path->empty()) return std::optional<ReceiptBytes>();
    TRY(file, chosen_file_bytes(*path));
    return std::optional<ReceiptBytes>(std::move(*file));
}

CommandResult commands::add_receipt(DbState& db, ScannedFiles* scanned, OpenDialog* dialog, const ArgReader& args) {
    TRY(expense_id, args.integer("expense_id"));
    // A token takes precedence over a name, data or the dialog when several are given.
    if (args.has("scanned")) {
        TRY(token, args.text("scanned"));
        // find() shares ownership, so the file stays alive through the store even if newer scans
        // push it out of the held ones meanwhile.
        auto file = scanned ? scanned->find(*token) : nullptr;
        if (!file) return std::unexpected(std::string(kScanNoLongerHeld));
        TRY(stored, store_receipt(db, *expense_id, file->name, file->bytes, &file->text));
        // Let go only once stored: after a failure, such as an unknown expense id, the same token
        // can be tried again while the file is held.
        scanned->forget(*token);
        return stored;
    }
    TRY(file, receipt_bytes(dialog, OpenKind::receipt, args));
    if (!*file) return "null";
    return store_receipt(db, *expense_id, (*file)->name, (*file)->bytes);
}

CommandResult commands::list_receipts(DbState& db, std::int64_t expense_id) {
    return db.with_lock([expense_id](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), kListSql));
        TRY_VOID(st->bind_int64(1, expense_id));
        std::string out = "[";
        for (;;) {
            TRY(row, st->step());
            if (!*row) break;
            // The opening bracket is one character, so a longer text already has an entry and
            // needs a comma. An expense without receipts gives "[]".
            if (out.size() > 1) out.push_back(',');
            TRY_VOID(append_receipt(out, *st));
        }
        out.push_back(']');
        return out;
    });
}

CommandResult commands::delete_receipt(DbState& db, std::int64_t id) {
    return db.with_lock([id](Connection& conn) -> CommandResult {
        // Both deletes are committed together, so a receipt's text does not stay behind for a
        // receipt that is gone.
        TRY(transaction, Transaction::begin(conn));
        TRY_VOID(run_for(conn, kDeleteTextSql, id));
        TRY_VOID(run_for(conn, kDeleteSql, id));
        TRY_VOID(transaction->commit());
        return "null";
    });
}

// DISTINCT folds several receipts of one expense into one id: receipts on expenses 9, 4 and 9 give
// "[4,9]".
CommandResult commands::receipt_marks(DbState& db) {
    return db.with_lock([](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), kMarksSql));
        std::string out = "[";
        for (;;) {
            TRY(row, st->step());
            if (!*row) break;
            TRY(id, st->id(0));
            if (out.size() > 1) out.push_back(',');
            out.append(std::to_string(*id));
        }
        out.push_back(']');
        return out;
    });
}

std::expected<std::optional<ReceiptFile>, std::string> read_receipt_file(DbState& db, std::int64_t id) {
    return read_file_by_id(db, kFileSql, id);
}

// `sql` must select the media type as its first column and the bytes as its second, and take the
// id as ?1. No row is an empty optional, kept apart from a database error.
std::expected<std::optional<ReceiptFile>, std::string> read_file_by_id(DbState& db, std::string_view sql,
                                                                       std::int64_t id) {
    return db.with_lock([sql, id](Connection& conn) -> std::expected<std::optional<ReceiptFile>, std::string> {
        TRY(st, Statement::prepare(conn.get(), sql));
        TRY_VOID(st->bind_int64(1, id));
        TRY(row, st->step());
        if (!*row) return std::optional<ReceiptFile>();
        TRY(type, st->text(0));
        // Copied into strings here because SQLite's column memory lasts only as long as the
        // statement stays on this row.
        return ReceiptFile{std::string(*type), std::string(st->blob(1))};
    });
}

}  // namespace expenses
