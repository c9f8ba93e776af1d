#pragma once

#include "connection.hpp"

#include <expected>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace expenses {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// The one connection behind one lock. A command whose locked section ends with an exception
// poisons the lock for the rest of the process: the connection may be mid-statement, so
// nothing may use it again.
class DbState {
public:
    explicit DbState(Connection conn) noexcept : conn_(std::move(conn)) {}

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

    bool poisoned() const {
        std::lock_guard guard(mutex_);
        return poisoned_;
    }

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    Connection conn_;
};

}  // namespace expenses
