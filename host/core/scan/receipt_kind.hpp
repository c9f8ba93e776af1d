#pragma once

// What kind of receipt a file is, told by its first bytes alone, never by its name: what the
// scan reads it as, and what a file is refused as before anything is read or kept.

#include <optional>
#include <string>
#include <string_view>

namespace expenses {

enum class ReceiptKind { unknown, pdf, picture, xml };

ReceiptKind receipt_kind(std::string_view bytes);

// "NAME is not a receipt image, PDF or e-invoice".
std::string not_a_receipt(std::string_view name);

// The scan's refusal of a file that is empty or no kind of receipt, by its name; nothing for one
// the scan may read.
std::optional<std::string> receipt_kind_refusal(std::string_view name, std::string_view bytes);

}  // namespace expenses
