/*
 * Reads the expense list on a worker thread while startup goes on. The worker stamps the database,
 * runs list_expenses and stores both results; take() joins it, stamps again and compares. That
 * join is what lets the stored results be read without a lock.
 */
#include "prepared_list.hpp"

#include "commands.hpp"
#include "statement.hpp"

#include <sqlite3.h>

#include <utility>

namespace expenses::app {

// worker_ is declared last, so the members prepare() writes are constructed before the thread
// starts.
PreparedList::PreparedList(DbState& db) : db_(db), worker_([this] { prepare(); }) {}

PreparedList::~PreparedList() { wait(); }

std::optional<PreparedList::Stamp> PreparedList::stamp(DbState& db) {
    auto read = db.with_lock([](Connection& conn) -> std::expected<Stamp, std::string> {
        auto st = Statement::prepare(conn.get(), "PRAGMA data_version");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row || !*row) return std::unexpected(std::string("no data version"));
        auto version = st->id(0);
        if (!version) return std::unexpected(version.error());
        // Both numbers are needed: data_version does not move for commits made on this same
        // connection.
        return Stamp{static_cast<long long>(sqlite3_total_changes64(conn.get())), static_cast<long long>(*version)};
    });
    if (!read) return std::nullopt;
    return *read;
}

void PreparedList::prepare() noexcept {
    try {
        // Stamped before the read: a change made in between makes the answer count as stale.
        auto before = stamp(db_);
        if (!before) return;
        auto answer = dispatch(Services{&db_, nullptr, nullptr}, "list_expenses", "");
        if (!answer) return;
        read_at_ = before;
        answer_ = std::move(*answer);
    } catch (...) {
        // The page's own call reads the list instead.
        read_at_.reset();
        answer_.reset();
    }
}

void PreparedList::wait() {
    if (worker_.joinable()) worker_.join();
}

std::optional<std::string> PreparedList::take() {
    if (taken_) return std::nullopt;
    taken_ = true;
    wait();
    try {
        std::optional<std::string> answer = std::exchange(answer_, std::nullopt);
        // Read at {5, 2}, then one row inserted here: the stamp becomes {6, 2} and the answer is
        // dropped.
        if (!answer || !read_at_ || stamp(db_) != read_at_) return std::nullopt;
        return answer;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace expenses::app
