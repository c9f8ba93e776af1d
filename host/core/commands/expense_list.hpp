#pragma once

// The expense list as the page last asked for it, kept up to date from the rows this program
// changes (row_changes.hpp), so that a reload after a save, a delete or an undo costs the changed
// rows instead of a read and a serialization of the whole list. A change by another program or a
// restore has it read again; a file whose order cannot be had here (row_order.hpp) is always read.

#include "commands/dispatch.hpp"
#include "db/db_state.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace expenses {

class FirstView;
class Statement;

class ExpenseList {
public:
    // Versions a page may ask from: older ones, or more changed rows than this since, get the whole list.
    static constexpr std::size_t kVersionsKept = 64;
    static constexpr std::size_t kChangedRowsKept = 4096;

    ExpenseList();

    // The list_expenses answer now, exactly as a read would give it.
    CommandResult answer(DbState& db);

    // The list_expenses_changes answer: what changed since version `since` (an earlier answer's
    // "version"), as
    //   {"version":V,"count":N,"changed":[ids],"rows":[[index,row],...]}
    // (drop every row whose id is in "changed", then put each of "rows" at its index, in order,
    // to have the N rows of the list now), or the whole list as {"version":V,"full":[...]} when
    // `since` is missing, unknown or too old. "version" is null when the list is not kept here:
    // every answer is then a whole one.
    CommandResult changes(DbState& db, const std::optional<std::string>& since);

    // Adds every row of the list now, in its order, to `view`; false when the list cannot be
    // held here (the caller reads it instead).
    std::expected<bool, std::string> add_to(DbState& db, FirstView& view);

    // Reads the list now if it is not held, so that the first call finds it ready.
    void prepare(DbState& db);

private:
    struct Row {
        std::int64_t id;
        bool null_date;
        std::string date;
        std::string category;
        double amount;
        std::string json;
    };

    static std::optional<Row> read_row(const Statement& st);
    static bool before(const Row& a, const Row& b);

    // Brings rows_ up to date under the lock; false when the list cannot be held here.
    std::expected<bool, std::string> sync(DbState& db, Connection& conn);
    std::expected<bool, std::string> rebuild(Connection& conn);
    std::expected<bool, std::string> patch(Connection& conn, std::vector<std::int64_t> rowids);
    // Drops the list: the next call reads it whole.
    void forget();
    void note_version(std::vector<std::int64_t> changed);
    std::string version_text() const;
    std::optional<std::uint64_t> version_of(const std::string& text) const;
    std::size_t list_size() const;
    void append_list(std::string& out) const;
    const std::string& joined();

    // Guarded by the database's lock: every member is used inside DbState::with_lock.
    bool held_ = false;
    std::vector<Row> rows_;
    std::string joined_;
    bool joined_current_ = false;
    std::string epoch_;
    std::uint64_t version_ = 0;
    // The expense ids changed in reaching each kept version, oldest first.
    std::deque<std::pair<std::uint64_t, std::vector<std::int64_t>>> log_;
    std::size_t logged_rows_ = 0;
    DataStamp stamp_;  // the data's stamp when rows_ was last brought up to date
};

}  // namespace expenses
