#include "db/schema.hpp"

namespace expenses {

namespace {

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
    "  file_name TEXT NOT NULL,\n"
    "  media_type TEXT NOT NULL,\n"
    "  size INTEGER NOT NULL,\n"
    "  sha256 TEXT NOT NULL,\n"
    "  added_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "  data BLOB NOT NULL,\n"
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

constexpr const char* kSeed =
    "INSERT OR IGNORE INTO business (id,name,email,currency) VALUES (1,'My Business','','USD')";

}  // namespace

std::expected<void, std::string> init_db(Connection& conn) {
    if (auto r = exec_batch(conn.get(), kSchema); !r) return r;
    if (auto r = exec_batch(conn.get(), kDeletedReceipts); !r) return r;
    return exec_batch(conn.get(), kSeed);
}

std::expected<void, std::string> forget_deleted_receipts(Connection& conn) {
    return exec_batch(conn.get(), "DELETE FROM deleted_receipts");
}

}  // namespace expenses
