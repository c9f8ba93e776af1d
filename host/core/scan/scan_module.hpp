#pragma once

// On Linux the scan and the libraries it reads with (Tesseract, Leptonica, QPDF, libtiff, libheif)
// are a module of the program's own, loaded on the first scan: binding them costs every start of
// the window, which never scans. Windows links them statically, with no such cost.

#include "scan/scan.hpp"

#include <expected>
#include <string>

namespace expenses {

// What the module hands the core: scan.hpp's two entries.
struct ScanModule {
    decltype(&scan_receipt_bytes) scan;
    decltype(&receipt_text_without_ocr) text_without_ocr;
};

// The module's file, found through the programs' RUNPATH (build/<preset>/lib/parvella-expenses, or
// the package's private library folder), and the one symbol it exports.
inline constexpr const char* scan_module_file = "libparvella-expenses-scan.so";
inline constexpr const char* scan_module_symbol = "expenses_scan_module";

// Loads `file` and answers its entries, every call again.
std::expected<const ScanModule*, std::string> load_scan_module_from(const char* file);

// The module, loaded once on the first call from any thread; a failure is kept as it was.
std::expected<const ScanModule*, std::string> scan_module();

}  // namespace expenses
