/*
 * Reads the data stamp in one locked section, so the change count, data_version and replacement
 * count belong to the same moment. A poisoned lock or a failed read gives nullopt, without the
 * reason.
 */
#include "db_state.hpp"

#include "statement.hpp"

#include <sqlite3.h>

namespace expenses {

std::optional<DataStamp> DbState::stamp() {
    auto read = with_lock([this](Connection& conn) -> std::expected<DataStamp, std::string> {
        auto st = Statement::prepare(conn.get(), "PRAGMA data_version");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        // A failed step and a missing row share one text, as the caller sees only nullopt.
        if (!row || !*row) return std::unexpected(std::string("no data version"));
        auto version = st->id(0);
        if (!version) return std::unexpected(version.error());
        return DataStamp{static_cast<long long>(sqlite3_total_changes64(conn.get())), static_cast<long long>(*version),
                         replaced_};
    });
    if (!read) return std::nullopt;
    return *read;
}

}  // namespace expenses
