#pragma once

#include "db_state.hpp"

#include <optional>
#include <string>
#include <thread>

namespace expenses::app {

// The answer to the page's first list_expenses, read on a worker thread while the web view is
// still starting, so the page need not wait for it. It is handed out only when nothing can
// have changed the database since it was read: no change made through this connection (its
// total of changed rows) and no commit by any other connection (SQLite's data_version).
class PreparedList {
public:
    // Starts reading at once; `db` must outlive this object.
    explicit PreparedList(DbState& db);
    ~PreparedList();
    PreparedList(const PreparedList&) = delete;
    PreparedList& operator=(const PreparedList&) = delete;

    // Until the worker has read (or failed to).
    void wait();

    // What list_expenses returns now, when the prepared answer is still exactly that; nothing
    // otherwise, and nothing after the first call. Waits for the worker when it is still reading.
    std::optional<std::string> take();

private:
    struct Stamp {
        long long own_changes = -1;
        long long data_version = -1;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stamp(DbState& db);
    void prepare() noexcept;

    DbState& db_;
    std::optional<Stamp> read_at_;
    std::optional<std::string> answer_;
    bool taken_ = false;
    std::thread worker_;
};

}  // namespace expenses::app
