/*
 * Opens a single receipt in the system's viewer and writes the accountant's ZIP of all expenses
 * and receipts. To be viewed, a receipt is read whole under the database lock and then written
 * into a temporary folder that lives as long as ViewedReceipts. The ZIP is written under one lock
 * and one read transaction, with receipts handed over as sources that read the database in pieces.
 * Both commands answer the path as JSON text.
 */
#include "commands/receipt_files.hpp"

#include "commands/export.hpp"
#include "platform/platform.hpp"
#include "files/safe_file_name.hpp"
#include "db/statement.hpp"
#include "text/text_format.hpp"
#include "try.hpp"
#include "text/utf8.hpp"
#include "files/zip_archive.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <vector>

namespace expenses {

namespace {

constexpr std::string_view kBundleNameSql = "SELECT 'expenses-for-accountant-' || date('now','localtime') || '.zip'";
constexpr const char* kBundleFallbackName = "expenses-for-accountant.zip";
constexpr const char* kReceiptsCsvHeader = "File,Date,Vendor,Amount\r\n";
// Every receipt of a listed expense, in the export's order of expenses, each expense's receipts in
// the order they were added.
constexpr std::string_view kBundleReceiptsSql =
    "SELECT r.id, r.expense_id, r.file_name, r.media_type, length(r.data), e.expense_date, e.vendor, e.amount\n"
    "       FROM receipts r JOIN expenses e ON e.id = r.expense_id\n"
    "       ORDER BY e.expense_date DESC, e.id DESC, r.id";

// A path need not be valid UTF-8, while the JSON answer must be. The text is made for the answer
// only; files are opened by the path itself.
std::string json_path(const std::string& path) {
    std::string out;
    append_json_string(out, utf8_lossy(path));
    return out;
}

// One receipt held whole in memory, for the viewer. The ZIP uses ReceiptBlob instead, so its
// receipts need not be in memory together.
struct ReceiptFile {
    std::string file_name;
    std::string media_type;
    std::string data;
};


// One receipt's bytes read from the database a piece at a time while the ZIP is written.
class ReceiptBlob final : public ZipEntrySource {
public:
    // Only notes what to read; the database is first touched in open(). The connection must stay
    // open as long as this object may be read.
    ReceiptBlob(sqlite3* db, std::int64_t id, std::uint64_t size) : db_(db), id_(id), size_(size) {}
    ~ReceiptBlob() override { close(); }

    std::uint64_t size() const override { return size_; }
    // May be called again: an earlier handle is closed and reading starts from the first byte.
    std::expected<void, std::string> open() override {
        close();
        offset_ = 0;
        if (sqlite3_blob_open(db_, "main", "receipts", "data", id_, 0, &blob_) != SQLITE_OK) {
            std::string text = "Cannot read receipt " + std::to_string(id_) + ": " + sqlite3_errmsg(db_);
            blob_ = nullptr;
            return std::unexpected(std::move(text));
        }
        // read() counts down from the size given at construction, so a blob of another length is
        // refused here. The handle stays open until close() or the destructor.
        if (static_cast<std::uint64_t>(sqlite3_blob_bytes(blob_)) != size_)
            return std::unexpected("Cannot read receipt " + std::to_string(id_) + ": it changed while it was read");
        return {};
    }
    std::expected<std::size_t, std::string> read(std::span<char> into) override {
        const std::uint64_t left = size_ - offset_;
        // Takes the smallest of what is left, the room in the buffer and 1 MiB, which also keeps
        // the number within an int. With a large buffer, a receipt of 2,500,000 bytes comes as
        // 1,048,576, again 1,048,576 and then 402,848 bytes; the next call gives 0, the end.
        const int n = static_cast<int>(std::min<std::uint64_t>({left, into.size(), 1u << 20}));
        if (n == 0) return 0;
        if (const int rc = sqlite3_blob_read(blob_, into.data(), n, static_cast<int>(offset_)); rc != SQLITE_OK)
            return std::unexpected("Cannot read receipt " + std::to_string(id_) + ": " + sqlite3_errstr(rc));
        offset_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
    }
    void close() noexcept override {
        // The handle is set to null after closing, so close() can be called any number of times,
        // as open() and the destructor do.
        if (blob_) sqlite3_blob_close(blob_);
        blob_ = nullptr;
    }

private:
    sqlite3* db_;
    std::int64_t id_;
    std::uint64_t size_;
    std::uint64_t offset_ = 0;
    sqlite3_blob* blob_ = nullptr;
};

// Ends the read transaction that keeps the expenses and the receipts one state while they are read.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) {}
    ~ReadTransaction() {
        // Commits only a transaction that begin() really started. Nothing was written, so the
        // result is not looked at.
        if (open_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    std::expected<void, std::string> begin() {
        // A plain BEGIN takes no lock yet; the first read after it fixes the state that the later
        // reads see.
        TRY_VOID(exec_batch(db_, "BEGIN"));
        open_ = true;
        return {};
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

std::expected<ReceiptFile, std::string> read_receipt(Connection& conn, std::int64_t id) {
    TRY(st, Statement::prepare(conn.get(), "SELECT file_name, media_type, length(data) FROM receipts WHERE id = ?1"));
    TRY_VOID(st->bind_int64(1, id));
    TRY(row, st->step());
    if (!*row) return std::unexpected(no_receipt_error(id));
    TRY(name, st->text(0));
    TRY(type, st->text(1));
    TRY(size, st->id(2));
    // The text gets its full size at once, and the loop below fills it in place.
    ReceiptFile file{std::string(*name), std::string(*type), std::string(static_cast<std::size_t>(*size), '\0')};
    ReceiptBlob blob(conn.get(), id, static_cast<std::uint64_t>(*size));
    TRY_VOID(blob.open());
    // One read gives at most 1 MiB, so larger receipts take several rounds. The stop at 0 keeps
    // the loop from running for ever.
    for (std::size_t done = 0; done < file.data.size();) {
        TRY(got, blob.read(std::span<char>(file.data).subspan(done)));
        if (*got == 0) break;
        done += *got;
    }
    return file;
}

// The name is only a suggestion for the dialog, so a failed query falls back to a name without a
// date instead of failing the export.
std::string bundle_file_name(Connection& conn) {
    auto st = Statement::prepare(conn.get(), kBundleNameSql);
    if (!st) return kBundleFallbackName;
    auto row = st->step();
    if (!row || !*row) return kBundleFallbackName;
    auto name = st->text(0);
    if (!name || name->empty()) return kBundleFallbackName;
    return std::string(*name);
}

// Windows and macOS see "A.pdf" and "a.pdf" as one file: names are told apart without case.
std::string name_key(std::string_view name) {
    // Only the letters A to Z are folded; other characters keep their case.
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// `name`, or "stem (2).ext", "stem (3).ext"... when an earlier entry has it already.
std::string unique_name(const std::string& name, std::set<std::string>& taken) {
    // `taken` holds the folded names, including the numbered ones given out here. After "A.pdf", a
    // second "a.pdf" becomes "a (2).pdf" and a third "a (3).pdf".
    if (taken.insert(name_key(name)).second) return name;
    const std::size_t dot = name.rfind('.');
    // Without a dot, substr() up to npos takes the whole name as the stem, and the number goes at
    // the end.
    const std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot);
    for (int k = 2;; ++k) {
        std::string candidate = stem + " (" + std::to_string(k) + ")" + extension;
        if (taken.insert(name_key(candidate)).second) return candidate;
    }
}

std::expected<void, std::string> write_bundle(Connection& conn, const std::string& path) {
    // Declared first so that it is destroyed last: the statement and the archive are gone before
    // the transaction ends, on every way out.
    ReadTransaction transaction(conn.get());
    TRY_VOID(transaction.begin());
    // Built before the archive is created, so a failure to read the expenses leaves the chosen
    // path untouched.
    TRY(expenses_csv, build_csv_export(conn));
    TRY(zip, ZipArchive::create(path));
    TRY_VOID(zip->add("expenses.csv", std::move(expenses_csv->csv), true));
    TRY(detailed_csv, build_detailed_export(conn));
    TRY_VOID(zip->add("expenses-detailed.csv", std::move(*detailed_csv), true));
    TRY(tax_csv, build_tax_export(conn));
    TRY_VOID(zip->add("tax.csv", std::move(*tax_csv), true));
    TRY_VOID(zip->add_folder("receipts"));

    std::string receipts_csv = kReceiptsCsvHeader;
    std::set<std::string> taken;
    std::int64_t last_expense = 0;
    int n = 0;
    TRY(st, Statement::prepare(conn.get(), kBundleReceiptsSql));
    for (;;) {
        TRY(row, st->step());
        if (!*row) break;
        TRY(id, st->id(0));
        TRY(expense_id, st->id(1));
        TRY(file_name, st->text(2));
        TRY(media_type, st->text(3));
        TRY(size, st->id(4));
        TRY(date, st->text(5));
        TRY(vendor, st->text(6));
        TRY(value, st->amount(7));
        // Numbers the receipts within their expense, which works because the query keeps an
        // expense's receipts together. Expense ids 7, 7, 5 give the numbers 1, 2, 1.
        n = *expense_id == last_expense ? n + 1 : 1;
        last_expense = *expense_id;
        // The stored media type decides the extension, then the receipt's own file name, and "bin"
        // when neither gives one.
        std::string extension(extension_for_media_type(*media_type));
        if (extension.empty()) extension = plain_extension_of(*file_name);
        if (extension.empty()) extension = "bin";
        const std::string entry = "receipts/" + unique_name(accountant_file_name(*date, *vendor, n, extension), taken);
        // Pictures are compressed already; deflate would only spend time.
        const bool compress = !media_type->starts_with("image/");
        TRY_VOID(zip->add(entry, std::make_unique<ReceiptBlob>(conn.get(), *id, static_cast<std::uint64_t>(*size)),
                          compress));
        // A new CsvLine for each row, since it starts by expecting a first field. It lists the
        // entry's final name, so a number added by unique_name shows in the CSV too.
        CsvLine line(receipts_csv);
        line.text(entry);
        line.text(*date);
        line.text(*vendor);
        line.number(*value);
        line.end();
    }
    // Added last because its lines are known only after the loop has named every receipt.
    TRY_VOID(zip->add("receipts.csv", std::move(receipts_csv), true));
    // The one place where the archive is committed; each error above returns without reaching it.
    return zip->commit();
}

}  // namespace

ViewedReceipts::~ViewedReceipts() {
    // Takes no lock, so no other thread may still be using this object when it is destroyed.
    if (folder_) remove_folder_tree(*folder_);
}

std::expected<std::string, std::string> ViewedReceipts::folder() {
    // The lock covers both the test and the making, so two calls at once get the same folder. A
    // failed attempt leaves `folder_` empty, and the next call tries again.
    std::lock_guard guard(mutex_);
    if (!folder_) {
        TRY(made, create_temp_folder("parvella-receipts"));
        folder_ = std::move(*made);
    }
    return *folder_;
}

// Tells the folder only if there is one; unlike folder(), it never makes it.
std::optional<std::string> ViewedReceipts::made() const {
    std::lock_guard guard(mutex_);
    return folder_;
}

std::string no_receipt_error(std::int64_t id) { return "There is no receipt with id " + std::to_string(id); }

CommandResult commands::open_receipt(DbState& db, FileViewer* viewer, ViewedReceipts* viewed, std::int64_t id) {
    // The lock is held only while the receipt is read, not while the file is written or the viewer
    // starts. A missing receipt is reported before a missing viewer.
    TRY(file, db.with_lock([id](Connection& conn) { return read_receipt(conn, id); }));
    if (!viewer || !viewed) return std::unexpected(std::string(kNoViewer));
    TRY(folder, viewed->folder());
    // A folder per receipt: the file keeps the receipt's own name, which the viewer shows, and two
    // receipts of the same name never meet.
    const std::string own_folder = join_path(*folder, std::to_string(id));
    TRY_VOID(create_folders(own_folder));
    const std::string path = join_path(own_folder, receipt_file_name(file->file_name, file->media_type));
    // Opened before: the viewer may still hold it (Windows refuses to replace a file in use), and
    // a receipt's bytes never change.
    if (!is_file(path)) TRY_VOID(write_file_replacing(path, file->data));
    TRY_VOID(viewer->open(path));
    return json_path(path);
}

// The suffix is measured first and the stem cut to what remains, so a long vendor shortens the
// stem and not the number or the extension. For n = 2 and "pdf" the suffix "_2.pdf" takes 6 bytes
// of the limit. The suffix must be shorter than the limit, as the subtraction is unsigned.
std::string accountant_file_name(std::string_view date, std::string_view vendor, int n, std::string_view extension) {
    const std::string suffix = "_" + std::to_string(n) + "." + std::string(extension);
    std::string stem = safe_file_name(std::string(date) + "_" + std::string(vendor), kMaxSafeNameBytes - suffix.size());
    return safe_file_name(stem + suffix);
}

CommandResult commands::export_bundle(DbState& db, SaveDialog* dialog) {
    TRY(name, db.with_lock([](Connection& conn) -> std::expected<std::string, std::string> {
        return bundle_file_name(conn);
    }));
    // No lock while the dialog is open; the bundle is read afresh after it, in one transaction.
    std::optional<std::string> path = dialog ? dialog->choose_save_path(*name, kZipFileType) : std::nullopt;
    // No dialog, a cancelled one and an empty path all answer null, and nothing is written.
    if (!path || path->empty()) return "null";
    TRY_VOID(db.with_lock([&path](Connection& conn) { return write_bundle(conn, *path); }));
    return json_path(*path);
}

}  // namespace expenses
