#include "commands/receipt_texts.hpp"

#include "db/statement.hpp"
#include "text/utf8.hpp"
#include "try.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace expenses {

namespace {

constexpr std::string_view kReceiptExistsSql = "SELECT 1 FROM receipts WHERE id=?1";
constexpr std::string_view kPutSql = "INSERT OR REPLACE INTO receipt_texts (receipt_id, text) VALUES (?1, ?2)";
constexpr std::string_view kDropSql = "DELETE FROM receipt_texts WHERE receipt_id=?1";
// In expense order by the receipts' (expense_id, sha256) index, so no sort holds the texts; a held
// receipt's text is not in receipts and so never found.
constexpr std::string_view kTextsSql =
    "SELECT r.expense_id, t.text FROM receipts r JOIN receipt_texts t ON t.receipt_id = r.id ORDER BY r.expense_id";

// The query's words in lower case, each once.
std::vector<std::string> query_words(std::string_view query) {
    std::string lower;
    lower_case_into(query, lower);
    std::vector<std::string> words;
    std::string_view rest = lower;
    for (;;) {
        while (const std::size_t n = white_space_at_front(rest)) rest.remove_prefix(n);
        if (rest.empty()) break;
        std::size_t end = 0;
        while (end < rest.size() && white_space_at_front(rest.substr(end)) == 0) ++end;
        std::string word(rest.substr(0, end));
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
        rest.remove_prefix(end);
    }
    return words;
}

}  // namespace

std::expected<void, std::string> keep_receipt_text(Connection& conn, std::int64_t receipt_id, std::string_view text) {
    TRY(exists, Statement::prepare(conn.get(), kReceiptExistsSql));
    TRY_VOID(exists->bind_int64(1, receipt_id));
    TRY(found, exists->step());
    if (!*found)
        return std::unexpected("Cannot keep the receipt's text: there is no receipt with id " +
                               std::to_string(receipt_id));
    const bool blank = is_all_white_space(text);
    TRY(st, Statement::prepare(conn.get(), blank ? kDropSql : kPutSql));
    TRY_VOID(st->bind_int64(1, receipt_id));
    if (!blank) TRY_VOID(st->bind_text(2, text));
    TRY_VOID(st->step());
    return {};
}

CommandResult commands::search_receipt_text(DbState& db, std::string_view query) {
    const std::vector<std::string> words = query_words(query);
    if (words.empty()) return "[]";
    return db.with_lock([&words](Connection& conn) -> CommandResult {
        TRY(st, Statement::prepare(conn.get(), kTextsSql));
        std::string out = "[";
        std::string lower;
        // The words found so far in the receipts of the expense being read: one receipt may
        // hold some, another the rest.
        std::vector<bool> seen(words.size());
        std::optional<std::int64_t> current;
        bool current_found = false;
        for (;;) {
            TRY(row, st->step());
            if (!*row) break;
            TRY(expense_id, st->id(0));
            if (current != *expense_id) {
                current = *expense_id;
                current_found = false;
                std::fill(seen.begin(), seen.end(), false);
            }
            if (current_found) continue;
            TRY(text, st->text(1));
            lower_case_into(*text, lower);
            bool all = true;
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (!seen[i]) seen[i] = lower.find(words[i]) != std::string::npos;
                all = all && seen[i];
            }
            if (!all) continue;
            current_found = true;
            if (out.size() > 1) out.push_back(',');
            out.append(std::to_string(*current));
        }
        out.push_back(']');
        return out;
    });
}

}  // namespace expenses
