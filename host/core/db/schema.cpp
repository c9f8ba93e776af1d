#include "db/schema.hpp"

namespace expenses {

namespace {

// A stored file's columns, the same in a receipt and in a draft.
#define FILE_COLUMNS                                          \
    "  file_name TEXT NOT NULL,\n"                             \
    "  media_type TEXT NOT NULL,\n"                            \
    "  size INTEGER NOT NULL,\n"                               \
    "  sha256 TEXT NOT NULL,\n"                                \
    "  added_at TEXT NOT NULL DEFAULT (datetime('now')),\n"    \
    "  data BLOB NOT NULL,\n"
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS business (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  name TEXT,\n"
    "  email TEXT,\n"
    "  currency TEXT DEFAULT 'USD'\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS expenses (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  expense_date TEXT,\n"
    "  category TEXT,\n"
    "  vendor TEXT,\n"
    "  amount REAL DEFAULT 0,\n"
    "  payment_method TEXT,\n"
    "  notes TEXT,\n"
    "  created_at TEXT DEFAULT (datetime('now'))\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS receipts (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  expense_id INTEGER NOT NULL,\n"
    FILE_COLUMNS
    "  UNIQUE (expense_id, sha256)\n"
    ");";

// The receipts of deleted expenses, held until the expense is put back (the undo after a delete) or
// the program starts again: same columns, the ids kept, so a restore brings back the same rows.
constexpr const char* kDeletedReceipts =
    "CREATE TABLE IF NOT EXISTS deleted_receipts (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  expense_id INTEGER NOT NULL,\n"
    "  file_name TEXT NOT NULL,\n"
    "  media_type TEXT NOT NULL,\n"
    "  size INTEGER NOT NULL,\n"
    "  sha256 TEXT NOT NULL,\n"
    "  added_at TEXT NOT NULL,\n"
    "  data BLOB NOT NULL\n"
    ");";

// The text a receipt's scan read, under the receipt's id (receipt ids are never reused: receipts
// is AUTOINCREMENT). A plain table, not a full-text index: a virtual table's module may be missing
// from an older program's SQLite, which then could not open the file at all, and reading every
// text is quick enough for one person's receipts. A deleted expense's receipts keep their ids in
// deleted_receipts, so their texts stay here for the undo.
constexpr const char* kReceiptTexts =
    "CREATE TABLE IF NOT EXISTS receipt_texts (\n"
    "  receipt_id INTEGER PRIMARY KEY,\n"
    "  text TEXT NOT NULL\n"
    ");";

// Tax and foreign-currency details, each in a table of its own: a file written here still opens in a
// program that knows only the tables above. Money is held in integer cents, rates in percent. A
// deleted expense's details wait in tables of the same columns, as its receipts do, unkeyed: they
// hold a few rows until the next start. The tables an expense's save writes have rowids, so the
// kept list's update hook sees every row they change (it is not called for WITHOUT ROWID tables).
#define TAX_LINE_COLUMNS               \
    "  expense_id INTEGER NOT NULL,\n" \
    "  line INTEGER NOT NULL,\n"       \
    "  rate REAL NOT NULL,\n"          \
    "  net_cents INTEGER NOT NULL,\n"  \
    "  tax_cents INTEGER NOT NULL"
#define DETAIL_COLUMNS                    \
    "  expense_id INTEGER PRIMARY KEY,\n" \
    "  deductible REAL,\n"                \
    "  original_amount REAL,\n"           \
    "  original_currency TEXT,\n"         \
    "  exchange_rate REAL\n"
constexpr const char* kTax =
    "CREATE TABLE IF NOT EXISTS tax_settings (\n"
    "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "  country TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS tax_rates (\n"
    "  position INTEGER PRIMARY KEY,\n"
    "  rate REAL NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS tax_categories (\n"
    "  category TEXT PRIMARY KEY,\n"
    "  rate REAL,\n"
    "  deductible REAL\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS expense_tax_lines (\n" TAX_LINE_COLUMNS
    ",\n"
    "  PRIMARY KEY (expense_id, line)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS expense_details (\n" DETAIL_COLUMNS
    ");\n"
    "CREATE TABLE IF NOT EXISTS deleted_expense_tax_lines (\n" TAX_LINE_COLUMNS
    "\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS deleted_expense_details (\n" DETAIL_COLUMNS ");";
#undef DETAIL_COLUMNS
#undef TAX_LINE_COLUMNS

// Receipts waiting in the Inbox to become expenses, kept with their bytes until saved or
// discarded; once scanned, the scan's answer without its text, and the text apart (both NULL
// before), or the scan's refusal. The index finds a stored receipt of the same bytes ("Already
// attached to ...").
constexpr const char* kDrafts =
    "CREATE TABLE IF NOT EXISTS receipt_drafts (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    FILE_COLUMNS
    "  scan TEXT,\n"
    "  text TEXT,\n"
    "  error TEXT\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS receipts_by_sha256 ON receipts (sha256);";
#undef FILE_COLUMNS

constexpr const char* kSeed =
    "INSERT OR IGNORE INTO business (id,name,email,currency) VALUES (1,'My Business','','USD')";

}  // namespace

std::expected<void, std::string> init_db(Connection& conn) {
    if (auto r = exec_batch(conn.get(), kSchema); !r) return r;
    if (auto r = exec_batch(conn.get(), kDeletedReceipts); !r) return r;
    if (auto r = exec_batch(conn.get(), kReceiptTexts); !r) return r;
    if (auto r = exec_batch(conn.get(), kTax); !r) return r;
    if (auto r = exec_batch(conn.get(), kDrafts); !r) return r;
    return exec_batch(conn.get(), kSeed);
}

std::expected<void, std::string> forget_deleted_rows(Connection& conn) {
    // The texts of receipts let go, and of any an older program deleted without knowing of them.
    // Each DELETE has a WHERE so that an empty table is not truncated: a start with nothing to forget
    // writes nothing and waits on no flush to the disk; one with something commits once.
    return exec_batch(conn.get(),
                      "BEGIN; DELETE FROM deleted_receipts WHERE 1; DELETE FROM deleted_expense_tax_lines WHERE 1; "
                      "DELETE FROM deleted_expense_details WHERE 1; "
                      "DELETE FROM receipt_texts WHERE receipt_id NOT IN (SELECT id FROM receipts); COMMIT");
}

}  // namespace expenses
