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
    return "application/octet-stream";
}

}  // namespace expenses
