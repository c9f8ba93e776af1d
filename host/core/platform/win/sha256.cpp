/*
 * Computes a SHA-256 digest with the Windows CNG library and returns it as 64 lowercase hex
 * digits. The calls run in a fixed order: open the algorithm, create a hash on it, feed the data,
 * finish. Any failure ends the run with a text naming the call and its status, and HashHandles
 * closes what was opened by then.
 */
#include "platform/platform.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace expenses {

namespace {

std::string bcrypt_error(const char* what, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
    return std::string("SHA-256 failed in ") + what + " (status " + code + ")";
}

// The algorithm and hash handles, closed in reverse order whatever happens.
struct HashHandles {
    // Null means not opened, which the destructor skips, so an early return after either call is
    // cleaned up correctly.
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    HashHandles() = default;
    // A copy would close the same handles a second time.
    HashHandles(const HashHandles&) = delete;
    HashHandles& operator=(const HashHandles&) = delete;
    ~HashHandles() {
        if (hash) ::BCryptDestroyHash(hash);
        if (alg) ::BCryptCloseAlgorithmProvider(alg, 0);
    }
};

}  // namespace

std::expected<std::string, std::string> sha256_hex(std::string_view data) {
    HashHandles h;
    NTSTATUS st = ::BCryptOpenAlgorithmProvider(&h.alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(st)) return std::unexpected(bcrypt_error("BCryptOpenAlgorithmProvider", st));
    // With no buffer passed for the hash object, CNG allocates and frees that memory itself.
    st = ::BCryptCreateHash(h.alg, &h.hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(st)) return std::unexpected(bcrypt_error("BCryptCreateHash", st));
    // BCryptHashData takes a ULONG length: larger buffers go in pieces.
    const auto* p = reinterpret_cast<const UCHAR*>(data.data());
    std::size_t left = data.size();
    // Empty data skips the loop and still gets the digest of an empty message.
    while (left > 0) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(left, std::numeric_limits<ULONG>::max()));
        st = ::BCryptHashData(h.hash, const_cast<UCHAR*>(p), n, 0);
        if (!BCRYPT_SUCCESS(st)) return std::unexpected(bcrypt_error("BCryptHashData", st));
        p += n;
        left -= n;
    }
    UCHAR digest[32];
    st = ::BCryptFinishHash(h.hash, digest, sizeof digest, 0);
    if (!BCRYPT_SUCCESS(st)) return std::unexpected(bcrypt_error("BCryptFinishHash", st));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (UCHAR b : digest) {
        // High four bits first: 0xa7 becomes "a7".
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace expenses
