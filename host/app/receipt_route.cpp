#include "receipt_route.hpp"

#include "commands/drafts.hpp"
#include "commands/receipts.hpp"

#include <charconv>
#include <cstdint>

namespace expenses::app {

namespace {

// The raster pictures an <img> shows; SVG, which can hold script, is not one of them.
bool shown_as_picture(std::string_view media_type) {
    return media_type == "image/jpeg" || media_type == "image/png" || media_type == "image/gif" ||
           media_type == "image/webp";
}

}  // namespace

namespace {

using ReadFile = std::expected<std::optional<ReceiptFile>, std::string> (*)(DbState&, std::int64_t);

std::expected<shell::AssetResponse, std::string> serve_file(DbState& db, std::string_view path, std::string_view prefix,
                                                            ReadFile read) {
    const std::string not_found = "no receipt at " + std::string(path);
    if (!path.starts_with(prefix)) return std::unexpected(not_found);
    const std::string_view digits = path.substr(prefix.size());
    // Digits only: no sign, no space, no suffix that from_chars would stop before.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::unexpected(not_found);
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size() || id < 1) return std::unexpected(not_found);
    auto file = read(db, id);
    if (!file) return std::unexpected(file.error());
    if (!*file) return std::unexpected(not_found);
    // A receipt is the user's file, never part of the page: nothing in it may run (an SVG, XML or
    // HTML file could script with the bridge's reach), and only a picture shows in the page.
    shell::AssetResponse response{std::move((*file)->data), std::move((*file)->media_type)};
    response.headers = {{"X-Content-Type-Options", "nosniff"},
                        {"Content-Security-Policy", "sandbox; default-src 'none'"}};
    if (!shown_as_picture(response.content_type)) response.headers.emplace_back("Content-Disposition", "attachment");
    return response;
}

}  // namespace

std::expected<shell::AssetResponse, std::string> serve_receipt(DbState& db, std::string_view path) {
    return serve_file(db, path, kReceiptPrefix, read_receipt_file);
}

std::expected<shell::AssetResponse, std::string> serve_draft(DbState& db, std::string_view path) {
    return serve_file(db, path, kDraftPrefix, read_draft_file);
}

}  // namespace expenses::app
