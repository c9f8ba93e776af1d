/*
 * Reads a DataStamp in two layers: the overload without arguments takes the lock and turns any
 * error, a poisoned lock included, into nullopt, while the other reads on a connection whose lock
 * the caller already holds. Inside with_lock only the second may be used, because the mutex is not
 * recursive.
 */
#include "db/db_state.hpp"

#include "db/statement.hpp"
#include "try.hpp"

#include <sqlite3.h>

namespace expenses {

std::optional<DataStamp> DbState::stamp() {
    auto read = with_lock([this](Connection& conn) { return stamp(conn); });
    if (!read) return std::nullopt;
    return *read;
}

std::expected<DataStamp, std::string> DbState::stamp(Connection& conn) const {
    TRY(st, Statement::prepare(conn.get(), "PRAGMA data_version"));
    TRY(row, st->step());
    if (!*row) return std::unexpected(std::string("no data version"));
    TRY(version, st->id(0));
    return DataStamp{static_cast<long long>(sqlite3_total_changes64(conn.get())), static_cast<long long>(*version),
                     replaced_};
}

}  // namespace expenses
