#pragma once

#include <string_view>

namespace expenses {

// The media type of a receipt's bytes, read from their first bytes (the file's own signature),
// never from its name: image/jpeg, image/png, image/gif, image/webp or application/pdf, else
// application/octet-stream.
std::string_view sniff_media_type(std::string_view bytes);

}  // namespace expenses
