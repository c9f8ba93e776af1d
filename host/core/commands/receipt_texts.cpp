/*
 * Upserts one receipt's text with a single prepared statement; it takes no lock and opens no
 * transaction itself, so the text is committed together with the caller's other writes.
 */
#include "commands/receipt_texts.hpp"

#include "db/statement.hpp"
#include "try.hpp"

namespace expenses {

namespace {

constexpr std::string_view kKeepSql = "INSERT OR REPLACE INTO receipt_texts (receipt_id,text) VALUES (?1,?2)";

}  // namespace

std::expected<void, std::string> keep_receipt_text(Connection& conn, std::int64_t receipt_id, std::string_view text) {
    TRY(st, Statement::prepare(conn.get(), kKeepSql));
    TRY_VOID(st->bind_int64(1, receipt_id));
    TRY_VOID(st->bind_text(2, text));
    TRY_VOID(st->step());
    return {};
}

}  // namespace expenses
