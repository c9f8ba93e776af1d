#pragma once

// A HEIC or HEIF photo (a phone's) read with libheif and its HEVC decoder libde265: its primary
// image, turned and mirrored as the file's own transforms say. The EXIF orientation such a file
// may also carry describes the same turn and is not applied again.

#include "scan/pix.hpp"

#include <memory>
#include <optional>
#include <string_view>

struct heif_context;
struct heif_image_handle;

namespace expenses {

class HeifPicture {
public:
    // The file's primary image, not decoded yet; `encoded` must outlive it. Nothing for a damaged
    // or truncated file.
    static std::optional<HeifPicture> open(std::string_view encoded);

    // Its size once turned.
    int width() const;
    int height() const;

    // Decoded, as its grey (the luma the camera coded, which is all the OCR reads), 8 bits deep;
    // none for pixels that are damaged, missing or coded other than with HEVC.
    PixPtr grey() const;

private:
    struct ContextFree {
        void operator()(heif_context* c) const;
    };
    struct HandleRelease {
        void operator()(heif_image_handle* h) const;
    };
    std::unique_ptr<heif_context, ContextFree> context_;
    std::unique_ptr<heif_image_handle, HandleRelease> primary_;
};

}  // namespace expenses
