#pragma once

// E-invoices read exactly: EN 16931 invoices as CII (Factur-X, ZUGFeRD, XRechnung) or UBL XML.
// Expat reads them with no document type allowed: a DOCTYPE (and with it every entity, internal
// or external) is refused before anything in it is read.

#include "scan/scan_result.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace expenses {

// The seller, issue date, gross total (tax inclusive, not what is left to pay), currency and
// each tax rate with its basis and amount. Nothing when the XML is well-formed but no invoice of
// either kind; the error says what is wrong with XML that is not well-formed or declares a DOCTYPE.
std::expected<std::optional<ScanFields>, std::string> read_invoice_xml(std::string_view xml);

}  // namespace expenses
