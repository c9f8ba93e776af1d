#include "prepared_list.hpp"

#include "expenses.hpp"

#include <utility>

namespace expenses {

PreparedList::PreparedList(DbState& db) : db_(db), worker_([this] { prepare(); }) {}

PreparedList::~PreparedList() { wait(); }

void PreparedList::prepare() noexcept {
    try {
        // Stamped before the read: a change made in between makes the answer count as stale.
        auto before = db_.stamp();
        if (!before) return;
        auto answer = read_expense_list(db_);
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
        if (!answer || !read_at_ || db_.stamp() != read_at_) return std::nullopt;
        return answer;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace expenses
