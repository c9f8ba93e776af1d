#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct sqlite3;

namespace expenses {

// What SQLite's update hook reports of one connection: how many rows changed in any table, and
// the rowids of the expenses that did, up to a limit past which only "many" is kept. The list
// that ExpenseList holds is brought up to date from these instead of being read again.
class RowChanges {
public:
    // More changed expenses than this at once (an import) are read again with the whole list.
    static constexpr std::size_t kLimit = 256;

    struct Taken {
        std::vector<std::int64_t> rowids;  // the expenses table's, in the order reported, repeats kept
        bool too_many = false;             // past kLimit: rowids is incomplete
        long long events = 0;              // rows changed in any table
    };

    // Installs the hook on `db`, which must outlive this object; the destructor removes it.
    explicit RowChanges(sqlite3* db) noexcept;
    ~RowChanges();
    RowChanges(const RowChanges&) = delete;
    RowChanges& operator=(const RowChanges&) = delete;

    // What was reported since the last call, and starts afresh. Only under the lock of the
    // connection's user: the hook runs inside that user's statements.
    Taken take();

private:
    static void on_update(void* self, int op, const char* database, const char* table, long long rowid) noexcept;

    sqlite3* db_;
    Taken pending_;
};

}  // namespace expenses
