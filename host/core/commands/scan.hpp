#pragma once

// Scanning a receipt into an expense's fields (scan/scan.hpp), for the form to fill in.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "platform/desktop.hpp"

namespace expenses::commands {

// `{}` asks the open dialog for a picture, PDF or e-invoice (null when cancelled); `{name,
// data_base64}` scans a file the page was given. Answers {fields, confidence, source, text} and
// stores nothing. Runs without the database, so no lock is held while the OCR reads.
CommandResult scan_receipt(OpenDialog* dialog, const ArgReader& args);

}  // namespace expenses::commands
