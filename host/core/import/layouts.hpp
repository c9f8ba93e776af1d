#pragma once

// The choices made for a bank's CSV layout (mapping, date order, "Amounts are charges"), kept by
// the fingerprint of its header so that next month's statement of the same bank is read the same
// way. They live in a table of their own (import_layouts), made by the first import that keeps
// one: a program that knows only the other tables still opens the file.

#include "import/csv_import.hpp"

#include <expected>
#include <optional>
#include <string>

namespace expenses {

class Connection;

// What tells one layout from another: the separator and the header's names, in order. Nothing for
// files with no layout to remember: our own export and the statement formats.
std::optional<std::string> layout_fingerprint(const ImportPreview& preview);

// The preview's mapping, date order and charges as preview_import's arguments would give them.
std::string layout_of(const ImportPreview& preview);

// The options kept for `fingerprint`, or nothing.
std::expected<std::optional<ImportOptions>, std::string> load_layout(Connection& conn, const std::string& fingerprint);

// Keeps `layout` (layout_of's text) for `fingerprint`, replacing what was kept.
std::expected<void, std::string> save_layout(Connection& conn, const std::string& fingerprint,
                                             const std::string& layout);

// Forgets what was kept for `fingerprint` ("Reset").
std::expected<void, std::string> forget_layout(Connection& conn, const std::string& fingerprint);

}  // namespace expenses
