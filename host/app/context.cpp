/*
 * Builds the fixed start-up configuration: identity, main window, page files and icon. The version
 * text set by the build is parsed first, and build_context returns an error instead of a context
 * if it is malformed or the page has no index.html. Page requests later reach the asset table
 * through the callback stored in the context.
 */
#include "context.hpp"

#include "assets.hpp"
#include "embedded.hpp"

#include <charconv>
#include <memory>

#ifndef EXPENSES_VERSION
#error "EXPENSES_VERSION must come from the build"
#endif
#ifndef EXPENSES_DEVTOOLS
#define EXPENSES_DEVTOOLS 0
#endif

namespace expenses::app {

// Reads three numbers with one pointer that must land exactly on the end, so "1.2" and
// "1.2.3-beta" are both refused. "0.1.0" passes because a lone zero is allowed, while "1.02.3"
// does not.
std::expected<shell::SemVer, std::string> parse_version(std::string_view text) {
    std::uint64_t parts[3] = {};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return std::unexpected("invalid version: " + std::string(text));
            ++p;
        }
        // No leading zeros, as semantic versions have none.
        if (p != end && *p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9')
            return std::unexpected("invalid version: " + std::string(text));
        // An unsigned target makes from_chars refuse a minus sign, and a number too large for 64
        // bits comes back as an error rather than wrapping.
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        if (ec != std::errc{} || next == p) return std::unexpected("invalid version: " + std::string(text));
        p = next;
    }
    if (p != end) return std::unexpected("invalid version: " + std::string(text));
    return shell::SemVer{parts[0], parts[1], parts[2]};
}

std::expected<shell::Context, std::string> build_context() {
    auto version = parse_version(EXPENSES_VERSION);
    if (!version) return std::unexpected(version.error());

    shell::Context ctx;
    ctx.identity = shell::Identity{
        .product_name = kProductName,
        .version_text = EXPENSES_VERSION,
        .version = *version,
        .identifier = kIdentifier,
        .package_name = "expenses",
        .authors = "Parvella",
        .description = "Parvella Expenses \u2014 desktop",
    };
    ctx.windows.push_back(shell::WindowConfig{
        .label = "main",
        .page = "index.html",
        .title = kProductName,
        .width = 1100,
        .height = 720,
        .min_width = 720,
        .min_height = 480,
        .resizable = true,
        .maximizable = true,
        .center = false,
        .zoom_hotkeys = false,
        .devtools = EXPENSES_DEVTOOLS != 0,
        .create_at_start = true,
    });
    // The callback shares ownership of the table, which keeps it alive after this function
    // returns.
    auto table = std::make_shared<const AssetTable>(embedded_files());
    // serve falls back to this key last, so checking it here means that every later request finds
    // some file.
    if (!table->find("/index.html")) return std::unexpected("the page has no index.html");
    ctx.assets = [table](std::string_view path) { return table->serve(path); };
    ctx.default_icon = shell::Icon{kDefaultIconSize, kDefaultIconSize, kDefaultIconRgba};
    return ctx;
}

}  // namespace expenses::app
