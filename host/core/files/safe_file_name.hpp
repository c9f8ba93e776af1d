#pragma once

// File names that every file system we may write to takes as they are: Linux's, Windows' (NTFS,
// FAT on a USB stick), macOS's, and the names inside a ZIP that is unpacked on any of them.

#include <cstddef>
#include <string>
#include <string_view>

namespace expenses {

// The longest name made here, in bytes of UTF-8: well below the 255 bytes (Linux) or UTF-16
// units (Windows) of one path component, leaving room for a folder on Windows' 260-unit paths.
inline constexpr std::size_t kMaxSafeNameBytes = 120;

// `name` made safe: control characters, the characters Windows refuses (< > : " / \ | ? *) and
// invalid UTF-8 become "_"; dots and blanks at either end are dropped (Windows drops trailing ones
// itself, and a leading dot hides the file elsewhere); a name Windows reserves for a device (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) gets a leading "_"; a name longer than
// `max_bytes` is cut at a character boundary, its last extension kept. Non-ASCII text stays as it
// is. An empty result becomes "_".
std::string safe_file_name(std::string_view name, std::size_t max_bytes = kMaxSafeNameBytes);

// The extension (no dot) a file of `media_type` has: jpg, png, gif, webp, pdf; empty for any other.
std::string_view extension_for_media_type(std::string_view media_type);

// `name`'s last extension, without the dot, lower case and only when it is a plain one (1 to 10
// ASCII letters and digits); empty otherwise.
std::string plain_extension_of(std::string_view name);

// The name a receipt's file is saved under: `file_name` made safe, with an extension that fits
// `media_type` (one a program for that type opens): kept when it already fits (".jpeg" for a
// JPEG), added when it does not. A file of no known type keeps a plain extension of its own, or
// gets ".bin".
std::string receipt_file_name(std::string_view file_name, std::string_view media_type);

}  // namespace expenses
