#pragma once

#include "db/connection.hpp"
#include "db/row_changes.hpp"

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace expenses {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// Tells whether the data may have changed between two moments: the rows changed through this
// connection, SQLite's data_version, which moves with every commit by another connection, and
// the times the whole file was replaced on this connection (a restore through the backup API
// moves neither of the other two).
struct DataStamp {
    long long own_changes = -1;
    long long data_version = -1;
    long long replaced = -1;
    bool operator==(const DataStamp&) const = default;
};

// The one connection behind one lock. A command whose locked section ends with an exception
// poisons the lock for the rest of the process: the connection may be mid-statement, so
// nothing may use it again.
class DbState {
public:
    explicit DbState(Connection conn) noexcept : conn_(std::move(conn)), changes_(conn_.get()) {}

    // Runs `fn(Connection&)` under the lock. `fn` returns std::expected<T, std::string>.
    template <class Fn>
    auto with_lock(Fn&& fn) -> std::invoke_result_t<Fn, Connection&> {
        std::unique_lock guard(mutex_);
        if (poisoned_) {
            guard.unlock();
            return std::unexpected(std::string(kPoisonedLock));
        }
        try {
            return std::forward<Fn>(fn)(conn_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    // The stamp of the data as it is now; nothing when it cannot be read.
    std::optional<DataStamp> stamp();
    // The same read by a caller that holds the lock and passes its connection.
    std::expected<DataStamp, std::string> stamp(Connection& conn) const;

    // Counts one replacement of the whole database's pages (a restore); call it under the lock.
    void note_replaced() noexcept { ++replaced_; }

    // The rows changed through this connection (row_changes.hpp); under the lock.
    RowChanges& row_changes() noexcept { return changes_; }

    bool poisoned() const {
        std::lock_guard guard(mutex_);
        return poisoned_;
    }

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    long long replaced_ = 0;  // guarded by mutex_
    Connection conn_;
    RowChanges changes_;  // after conn_: its hook goes before the connection closes
};

}  // namespace expenses
