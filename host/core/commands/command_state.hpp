#pragma once

// What the commands keep between calls, in one owner for whatever runs them (the program, the
// command runner, the page's test host, the tests, the fuzzer), and the services a call gets.
// A command that needs state of its own adds a member here and a field of Services.

#include "backup/schedule.hpp"
#include "commands/dispatch.hpp"
#include "commands/expense_list.hpp"
#include "commands/imports.hpp"
#include "commands/prepared_list.hpp"
#include "commands/receipt_files.hpp"
#include "commands/scan.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <memory>
#include <optional>
#include <string>

namespace expenses {

class CommandState {
public:
    // `keep_list`: keep the expense list between calls; a runner of one call keeps none, and
    // then every call reads the list whole.
    explicit CommandState(bool keep_list = true);
    // Stops the day's backup and the list's reader before anything they use goes.
    ~CommandState();
    CommandState(const CommandState&) = delete;
    CommandState& operator=(const CommandState&) = delete;

    // The services of one call: `db` (null before the store is open) and the desktop of
    // whoever runs the commands.
    Services services(DbState* db, const Desktop& desktop);

    // Reads the expense list on a worker meanwhile, so the first call finds it ready. `db` must
    // outlive this object. False when no thread could be started: the call reads it itself.
    bool read_list_ahead(DbState& db);
    // Starts the day's backup of `db` into `folder` beside the window. `db` must outlive this
    // object. False when no thread could be started: the next start tries again.
    bool start_daily_backup(DbState& db, std::string folder, LocalTime now);
    // Stops a copy in progress and waits for its thread (the window has closed).
    void stop_daily_backup();

    // A store opened anew (a test's restart): the kept list knows nothing of its changes.
    void forget_list();

    // Where receipts opened for viewing are written; it and its files go with this object.
    ViewedReceipts& viewed_receipts() { return viewed_receipts_; }

private:
    std::unique_ptr<ExpenseList> list_;  // null: none is kept
    ImportSource import_source_;
    ViewedReceipts viewed_receipts_;
    ScanStops scans_;
    ScannedFiles scanned_files_;
    // After the list: its reader stops first.
    std::optional<PreparedList> first_list_;
    // Last: stopped and joined before everything else goes.
    std::optional<DailyBackup> daily_backup_;
};

}  // namespace expenses
