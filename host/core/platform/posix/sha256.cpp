#include "platform/platform.hpp"

#include <nettle/sha2.h>

#include <cstdint>

namespace expenses {

std::expected<std::string, std::string> sha256_hex(std::string_view data) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    // nettle takes a size_t length: no chunking needed for any buffer that fits in memory.
    sha256_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (std::uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace expenses
