#pragma once

#include "db_state.hpp"

#include <optional>
#include <string>
#include <thread>

namespace expenses {

// The answer to the page's first list_expenses, read on a worker thread while the web view is
// still starting, so the page need not wait for it. The list command hands it out only when
// nothing can have changed the database since it was read (the same DataStamp before the read
// and at the call).
class PreparedList {
public:
    // Starts reading at once; `db` must outlive this object. Throws std::system_error when no
    // thread can be started.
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
    void prepare() noexcept;

    DbState& db_;
    std::optional<DataStamp> read_at_;
    std::optional<std::string> answer_;
    bool taken_ = false;
    std::thread worker_;
};

}  // namespace expenses
