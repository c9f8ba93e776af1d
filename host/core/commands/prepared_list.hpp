#pragma once

#include "db/db_state.hpp"
#include "commands/expense_list.hpp"

#include <thread>

namespace expenses {

// Reads the expense list into an ExpenseList on a worker thread while the web view is still
// starting, so that the page's first call finds it ready. A change made meanwhile is the
// list's own to notice.
class PreparedList {
public:
    // Starts reading at once; `db` and `list` must outlive this object. Throws std::system_error
    // when no thread can be started.
    PreparedList(DbState& db, ExpenseList& list);
    ~PreparedList();
    PreparedList(const PreparedList&) = delete;
    PreparedList& operator=(const PreparedList&) = delete;

    // Until the worker has read (or failed to).
    void wait();

private:
    std::thread worker_;
};

}  // namespace expenses
