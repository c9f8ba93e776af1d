#include "receipt_route.hpp"

#include "commands/receipts.hpp"

#include <charconv>
#include <cstdint>

namespace expenses::app {

std::expected<shell::AssetResponse, std::string> serve_receipt(DbState& db, std::string_view path) {
    const std::string not_found = "no receipt at " + std::string(path);
    if (!path.starts_with(kReceiptPrefix)) return std::unexpected(not_found);
    const std::string_view digits = path.substr(kReceiptPrefix.size());
    // Digits only: no sign, no space, no suffix that from_chars would stop before.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::unexpected(not_found);
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size() || id < 1) return std::unexpected(not_found);
    auto file = read_receipt_file(db, id);
    if (!file) return std::unexpected(file.error());
    if (!*file) return std::unexpected(not_found);
    return shell::AssetResponse{std::move((*file)->data), std::move((*file)->media_type)};
}

}  // namespace expenses::app
