#include "commands/scan.hpp"

#include "commands/receipts.hpp"
#include "scan/scan.hpp"
#include "try.hpp"

namespace expenses {

CommandResult commands::scan_receipt(OpenDialog* dialog, const ArgReader& args) {
    TRY(file, receipt_bytes(dialog, OpenKind::scan, args));
    if (!*file) return "null";
    TRY(result, scan_receipt_bytes((*file)->name, (*file)->bytes));
    return scan_result_json(*result);
}

}  // namespace expenses
