#pragma once

#include "gobject_ptr.hpp"

#include <glib.h>

#include <expected>
#include <string>

namespace shell::glib {

// GLib's per-user data folder ($XDG_DATA_HOME, else ~/.local/share) joined with `identifier`,
// or "unknown path" when GLib has none.
inline std::expected<std::string, std::string> user_data_dir(const std::string& identifier) {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::unexpected(std::string("unknown path"));
    GCharPtr joined(g_build_filename(base, identifier.c_str(), nullptr));
    return std::string(joined.get());
}

}  // namespace shell::glib
