#pragma once

// Data generated at build time by host/tools/embed.cpp.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace expenses::app {

// One page file as built into the executable.
struct EmbeddedFile {
    std::string_view key;        // "/" + path relative to the page folder
    const unsigned char* data;   // Brotli stream
    std::size_t size;
    std::size_t original_size;
};

std::span<const EmbeddedFile> embedded_files();

inline constexpr int kDefaultIconSize = 32;
extern const std::uint8_t kDefaultIconRgba[kDefaultIconSize * kDefaultIconSize * 4];

}  // namespace expenses::app
