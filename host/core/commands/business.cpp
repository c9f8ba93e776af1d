/*
 * Reads and writes the one business row, id 1, under the database lock. Reading builds the JSON by
 * hand, column by column; writing updates the row and never inserts one. Both fall back to USD
 * when there is no currency.
 */
#include "commands/business.hpp"

#include "text/column_json.hpp"
#include "db/statement.hpp"
#include "try.hpp"
#include "text/utf8.hpp"

#include <string_view>

namespace expenses {

namespace {

constexpr std::string_view kBusinessReadSql = "SELECT name,email,currency FROM business WHERE id=1";
constexpr std::string_view kBusinessWriteSql = "UPDATE business SET name=?1, email=?2, currency=?3 WHERE id=1";

}  // namespace

CommandResult commands::get_business(DbState& db) {
    return db.with_lock([](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), kBusinessReadSql));
        TRY(row, st->step());
        // The row is expected to exist already; a missing one is an error, not an empty answer.
        if (!*row) return std::unexpected(std::string(kNoRows));
        std::string out;
        TRY_VOID(put_text(out, "{\"name\":", *st, 0));
        TRY_VOID(put_text(out, ",\"email\":", *st, 1));
        if (st->is_null(2)) {
            out.append(",\"currency\":\"USD\"");
        } else {
            TRY_VOID(put_text(out, ",\"currency\":", *st, 2));
        }
        out.push_back('}');
        return out;
    });
}

// A currency of two spaces is stored as USD, while one sent as a space and EUR keeps its space.
// The answer is JSON null, as there is nothing to report.
CommandResult commands::save_business(DbState& db, const BusinessInput& in) {
    return db.with_lock([&in](Connection& conn) -> CommandResult {
        // The trimmed form only decides whether a currency was given; what is stored is as sent.
        const std::string_view currency = is_all_white_space(in.currency) ? "USD" : std::string_view(in.currency);
        TRY(st, Statement::prepare(conn.get(), kBusinessWriteSql));
        TRY_VOID(st->bind_text(1, in.name));
        TRY_VOID(st->bind_text(2, in.email));
        TRY_VOID(st->bind_text(3, currency));
        TRY_VOID(st->step());
        return "null";
    });
}

}  // namespace expenses
