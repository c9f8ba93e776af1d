#pragma once

#include <string_view>

namespace expenses {

// The media type of a receipt's bytes, read from their first bytes (the file's own signature),
// never from its name: image/jpeg, image/png, image/gif, image/webp, image/heic, image/heif or
// application/pdf, else application/octet-stream.
std::string_view sniff_media_type(std::string_view bytes);

// A HEIF file's media type by the brands of its leading ftyp box: image/heic for a phone's HEVC
// photo (heic, heix), image/heif for any other HEIF image (mif1, msf1); empty for other bytes.
std::string_view heif_media_type(std::string_view bytes);

}  // namespace expenses
