/*
 * Collects row changes as SQLite reports them during a statement and hands them over in one batch
 * through take(). The hook keeps a pointer to this object, so the object must stay at one address
 * until its destructor removes the hook.
 */
#include "db/row_changes.hpp"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace expenses {

RowChanges::RowChanges(sqlite3* db) noexcept : db_(db) {
    if (db_) sqlite3_update_hook(db_, &RowChanges::on_update, this);
}

RowChanges::~RowChanges() {
    if (db_) sqlite3_update_hook(db_, nullptr, nullptr);
}

RowChanges::Taken RowChanges::take() { return std::exchange(pending_, Taken{}); }

void RowChanges::on_update(void* self, int, const char* database, const char* table, long long rowid) noexcept {
    auto& pending = static_cast<RowChanges*>(self)->pending_;
    // Counted before the filter, so changes to other tables still show in events.
    ++pending.events;
    if (pending.too_many || std::strcmp(database, "main") != 0 || std::strcmp(table, "expenses") != 0) return;
    // Repeats count too: the 256th entry still fits, and the next one drops the list and frees its
    // memory until take() starts afresh.
    if (pending.rowids.size() >= kLimit) {
        pending.too_many = true;
        pending.rowids.clear();
        pending.rowids.shrink_to_fit();
        return;
    }
    // An exception must not leave this function: it is noexcept and is called from SQLite's C
    // code.
    try {
        pending.rowids.push_back(rowid);
    } catch (...) {
        // No memory for one more: the list is read again as a whole instead.
        pending.too_many = true;
    }
}

}  // namespace expenses
