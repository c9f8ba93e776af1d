#pragma once

// Drafts: receipts waiting in the Inbox to become expenses. Each file added is kept in the
// database with its bytes (so closing the window loses nothing), scanned when the page asks, and
// either saved as a new expense with the file as its receipt or discarded.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "commands/receipts.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace expenses {

// "There is no draft with id N".
std::string no_such_draft(std::int64_t id);

// A draft's bytes and media type, for the page to show its picture by URL; nothing for an unknown id.
std::expected<std::optional<ReceiptFile>, std::string> read_draft_file(DbState& db, std::int64_t id);

// The handlers, named as their commands. A draft is answered as {id, file_name, media_type, size,
// added_at, scanned, fields, confidence, source, error, already_attached}: fields, confidence and
// source as scan_receipt answers them once it is scanned (else null), error the scan's refusal.
namespace commands {

// `{}` asks the open dialog for one or more files (null when cancelled); `{files: [{name,
// data_base64}]}` adds files the page was given. Every file is refused as the scan refuses it (empty,
// too large, no kind of receipt) before it is kept, and a refusal keeps none of them. Answers the
// new drafts in the order given.
CommandResult add_drafts(DbState& db, OpenDialog* dialog, const ArgReader& args);
// Scans the draft (without the lock meanwhile) and keeps what was found, or the scan's refusal as
// its error; answers the draft. A cancelled scan keeps nothing and answers its error.
BegunCall scan_draft(DbState& db, ScanStops* scans, std::int64_t id);
// Every draft, in the order they were added.
CommandResult list_drafts(DbState& db);
CommandResult discard_draft(DbState& db, std::int64_t id);
// In one transaction: a new expense (and its details, as save_expense_with_details saves them), the
// draft's file as its receipt with the scanned text, and the draft gone. Answers the expense's id.
CommandResult save_draft(DbState& db, std::int64_t id, const ExpenseInput& expense, const ExpenseDetailsInput& details);

}  // namespace commands

}  // namespace expenses
