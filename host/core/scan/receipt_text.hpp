#pragma once

// The expense's fields read from a receipt's text (OCR's or a PDF's text layer): the grand total
// cross-checked by the receipt's own arithmetic, the receipt's date, the business named at the
// top, the tax lines and the currency, each with how sure the reading is.

#include "scan/scan_result.hpp"

#include <string_view>

namespace expenses {

struct ReadFields {
    ScanFields fields;
    FieldConfidence confidence;
};

// Any bytes: text that is not UTF-8 is read as far as it is ASCII.
ReadFields read_receipt_text(std::string_view text);

}  // namespace expenses
