#include "commands/prepared_list.hpp"

namespace expenses {

PreparedList::PreparedList(DbState& db, ExpenseList& list)
    : worker_([&db, &list]() noexcept {
          try {
              list.prepare(db);
          } catch (...) {
              // The page's own call reads the list instead.
          }
      }) {}

PreparedList::~PreparedList() { wait(); }

void PreparedList::wait() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace expenses
