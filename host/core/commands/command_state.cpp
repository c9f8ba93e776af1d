/*
 * Owns the state that outlives a single command and lends it to calls as plain pointers. The
 * list's reader and the daily backup work beside the calls, so they are ended before what they
 * use.
 */
#include "commands/command_state.hpp"

#include <system_error>
#include <utility>

namespace expenses {

CommandState::CommandState(bool keep_list) {
    if (keep_list) list_ = std::make_unique<ExpenseList>();
}

CommandState::~CommandState() {
    daily_backup_.reset();
    first_list_.reset();
}

// The pointers are those of this moment: after forget_list or stop_daily_backup, an earlier
// Services may point to something destroyed, so it is built anew for each call.
Services CommandState::services(DbState* db, const Desktop& desktop) {
    return Services{
        .db = db,
        .desktop = desktop,
        .list = list_.get(),
        .daily_backup = daily_backup_ ? &*daily_backup_ : nullptr,
        .import_source = &import_source_,
        .viewed_receipts = &viewed_receipts_,
        .scans = &scans_,
        .scanned_files = &scanned_files_,
    };
}

bool CommandState::read_list_ahead(DbState& db) {
    if (!list_) return false;
    try {
        first_list_.emplace(db, *list_);
        return true;
    } catch (const std::system_error&) {
        // A failed emplace leaves the optional empty, so there is no reader to stop later.
        return false;
    }
}

bool CommandState::start_daily_backup(DbState& db, std::string folder, LocalTime now) {
    try {
        daily_backup_.emplace(db, std::move(folder), now);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void CommandState::stop_daily_backup() { daily_backup_.reset(); }

void CommandState::forget_list() {
    // The reader was given the old list by reference, so it must be gone before that list is
    // replaced.
    first_list_.reset();
    if (list_) list_ = std::make_unique<ExpenseList>();
}

}  // namespace expenses
