#pragma once

#include <glib.h>

#include <string>
#include <utility>

namespace shell::glib {

// Bytes that own the text they hold, so a large body is handed on without a copy.
inline GBytes* owned_bytes(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                      [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

}  // namespace shell::glib
