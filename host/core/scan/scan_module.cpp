#include "scan/scan_module.hpp"

// The module's one export; the rest of it, and the core it carries, stays hidden.
extern "C" __attribute__((visibility("default")))
const expenses::ScanModule expenses_scan_module{&expenses::scan_receipt_bytes, &expenses::receipt_text_without_ocr};
