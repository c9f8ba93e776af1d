/*
 * Opens the file, creates missing tables and only then empties the holding tables, since those
 * deletes name tables that init_db makes. If either later step fails, the connection closes on
 * return.
 */
#include "db/store.hpp"

#include "db/schema.hpp"

namespace expenses {

std::expected<Connection, std::string> open_store(const std::string& path) {
    auto conn = Connection::open(path);
    if (!conn) return std::unexpected(conn.error());
    if (auto init = init_db(*conn); !init) return std::unexpected(init.error());
    if (auto forgot = forget_deleted_rows(*conn); !forgot) return std::unexpected(forgot.error());
    return conn;
}

}  // namespace expenses
