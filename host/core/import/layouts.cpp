/*
 * Keeps the choices of a CSV import as JSON text in a database table, and reads them back as the
 * options preview_import takes. A preview gives both halves of an entry: layout_fingerprint makes
 * the key and layout_of the text stored under it. save_layout creates the table when it is not
 * there, so load_layout and forget_layout first ask has_table and treat a missing table as nothing
 * kept.
 */
#include "import/layouts.hpp"

#include "db/connection.hpp"
#include "db/statement.hpp"
#include "try.hpp"

namespace expenses {

namespace {

constexpr const char* kLayoutsTable =
    "CREATE TABLE IF NOT EXISTS import_layouts (\n"
    "  fingerprint TEXT PRIMARY KEY,\n"
    "  layout TEXT NOT NULL\n"
    ")";

std::expected<bool, std::string> has_table(Connection& conn) {
    TRY(st, Statement::prepare(conn.get(),
                               "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                               "'import_layouts'"));
    return st->step();
}

}  // namespace

std::optional<std::string> layout_fingerprint(const ImportPreview& preview) {
    if (preview.format != "CSV" || preview.own_export) return std::nullopt;
    // With separator ';' and columns "Datum" and " Betrag " the key is "csv;", then \x1f and
    // "Datum", then \x1f and "Betrag". The \x1f keeps the columns "a", "bc" apart from "ab", "c".
    // Stored keys have this form, so a change to it makes the kept layouts unfindable.
    std::string out = "csv";
    out.push_back(preview.separator);
    for (const auto& name : preview.columns) {
        out.push_back('\x1f');
        out.append(trim_white_space(name));
    }
    return out;
}

std::string layout_of(const ImportPreview& preview) {
    nlohmann::json mapping = nlohmann::json::object();
    for (const auto& f : kMappingFields) {
        const auto& col = preview.mapping.*f.column;
        // A field without a column is written as null rather than skipped.
        mapping[std::string(f.name)] = col ? nlohmann::json(*col) : nlohmann::json(nullptr);
    }
    nlohmann::json layout{{"mapping", mapping}};
    if (preview.date_order)
        layout["date_order"] = *preview.date_order == DateOrder::day_first ? "day_first" : "month_first";
    if (preview.charges) layout["charges"] = *preview.charges;
    return layout.dump();
}

std::expected<std::optional<ImportOptions>, std::string> load_layout(Connection& conn, const std::string& fingerprint) {
    TRY(exists, has_table(conn));
    if (!*exists) return std::nullopt;
    TRY(st, Statement::prepare(conn.get(), "SELECT layout FROM import_layouts WHERE fingerprint = ?1"));
    TRY_VOID(st->bind_text(1, fingerprint));
    TRY(row, st->step());
    if (!*row) return std::nullopt;
    TRY(text, st->text(0));
    // A layout this program cannot read (another version wrote it) is as none.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    // The parse above does not throw: broken text gives a discarded value, which the test below
    // turns into nothing, as it does options that are refused.
    auto options = import_options_from_json("preview_import", json);
    if (json.is_discarded() || !options) return std::nullopt;
    return std::optional<ImportOptions>(std::move(*options));
}

std::expected<void, std::string> save_layout(Connection& conn, const std::string& fingerprint,
                                             const std::string& layout) {
    TRY_VOID(exec_batch(conn.get(), kLayoutsTable));
    // The replacing rests on fingerprint being the primary key.
    TRY(st,
        Statement::prepare(conn.get(), "INSERT OR REPLACE INTO import_layouts (fingerprint, layout) VALUES (?1, ?2)"));
    TRY_VOID(st->bind_text(1, fingerprint));
    TRY_VOID(st->bind_text(2, layout));
    TRY_VOID(st->step());
    return {};
}

std::expected<void, std::string> forget_layout(Connection& conn, const std::string& fingerprint) {
    TRY(exists, has_table(conn));
    if (!*exists) return {};
    TRY(st, Statement::prepare(conn.get(), "DELETE FROM import_layouts WHERE fingerprint = ?1"));
    TRY_VOID(st->bind_text(1, fingerprint));
    TRY_VOID(st->step());
    return {};
}

}  // namespace expenses
