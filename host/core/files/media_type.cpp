/*
 * Names a file's type from its leading bytes: fixed signatures first, then the WebP and HEIF
 * containers, whose marks do not start at byte 0. Input too short for a test simply fails it, and
 * unmatched bytes end as application/octet-stream.
 */
#include "files/media_type.hpp"

namespace expenses {

namespace {

struct Signature {
    std::string_view prefix;
    std::string_view media_type;
};

using namespace std::string_view_literals;

constexpr Signature kSignatures[] = {
    {"\xFF\xD8\xFF"sv, "image/jpeg"},
    {"\x89PNG\r\n\x1A\n"sv, "image/png"},
    {"GIF87a"sv, "image/gif"},
    {"GIF89a"sv, "image/gif"},
    {"%PDF-"sv, "application/pdf"},
};

}  // namespace

std::string_view sniff_media_type(std::string_view bytes) {
    for (const Signature& s : kSignatures) {
        if (bytes.starts_with(s.prefix)) return s.media_type;
    }
    // RIFF, four bytes of length, then the form type.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    if (auto heif = heif_media_type(bytes); !heif.empty()) return heif;
    return "application/octet-stream";
}

std::string_view heif_media_type(std::string_view bytes) {
    // The box's 32-bit size, "ftyp", the major brand, a minor version, then compatible brands.
    if (bytes.size() < 16 || bytes.substr(4, 4) != "ftyp") return {};
    // Through unsigned char, because a plain char may be signed and a byte of 0x80 or more would
    // then widen to a huge value.
    const auto byte = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])); };
    // Big-endian: 00 00 00 18 gives 24.
    const std::size_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // The box must lie wholly within the bytes given, so a prefix of a file has to include all of
    // it.
    if (size < 16 || size > bytes.size() || size % 4 != 0) return {};
    std::string_view found;
    // Steps over the minor version at 12: a box of 24 bytes is read at 8, 16 and 20.
    for (std::size_t at = 8; at + 4 <= size; at += at == 8 ? 8 : 4) {
        const std::string_view brand = bytes.substr(at, 4);
        if (brand == "heic" || brand == "heix") return "image/heic";
        // Remembered, not returned, since a later heic or heix takes precedence: major brand mif1
        // with compatible heic gives image/heic.
        if (brand == "mif1" || brand == "msf1") found = "image/heif";
    }
    return found;
}

}  // namespace expenses
