#pragma once

// Any file the import is given: a CSV file, or a statement in one of the formats of
// statement_readers.hpp (also CAMT.053 files in a ZIP), read into the same preview.

#include "import/csv_import.hpp"
#include "import/statement_readers.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

// A ZIP file holding more entries than this is refused.
inline constexpr std::size_t kMaxZipEntries = 1000;

// The format is told by the file's first bytes: a ZIP ("PK"), OFX ("OFXHEADER:" or <OFX>), QIF
// ("!Type:", "!Account", "!Option"), CAMT.053 (XML of a BkToCstmrStmt), MT940 (":20:" or a SWIFT
// envelope "{1:"); else CSV (read_csv_import). A statement's lines are checked as a CSV file's
// are, and its own ids flag a line imported before or met earlier in the file, beside the date,
// amount and vendor. Its amounts are signed as the bank's: negative is money out. Whole-file
// errors besides read_csv_import's and the readers': "The file holds no transactions.", "The ZIP
// file cannot be read: REASON", "The ZIP file holds “NAME”, which is not a CAMT.053 file.", "The
// ZIP file holds more than 1000 files.", "The ZIP file holds no CAMT.053 file.". A ZIP file's
// entries are read in order, as one file: their lines are numbered on from the entry before.
std::expected<ImportPreview, std::string> read_import(std::string_view bytes, const ImportOptions& options,
                                                      const StoredKeys& stored);

// The preview of a statement's lines (for `format`): the rows in order, date order as for CSV.
ImportPreview preview_statement(std::string format, std::vector<StatementLine> lines, const ImportOptions& options,
                                const StoredKeys& stored);

}  // namespace expenses
