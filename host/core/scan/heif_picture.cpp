/*
 * Opens a HEIF file held in memory and decodes its primary image into an 8-bit grey Leptonica
 * picture. open reads the structure and keeps the context and image handle; grey does the
 * decoding, each time it is called. libheif objects are held by smart pointers, so early returns
 * release them.
 */
#include "scan/heif_picture.hpp"

#include <libheif/heif.h>

#include <cstdint>
#include <span>
#include <vector>

namespace expenses {

namespace {

struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

}  // namespace

void HeifPicture::ContextFree::operator()(heif_context* c) const { heif_context_free(c); }
void HeifPicture::HandleRelease::operator()(heif_image_handle* h) const { heif_image_handle_release(h); }

std::optional<HeifPicture> HeifPicture::open(std::string_view encoded) {
    HeifPicture picture;
    picture.context_.reset(heif_context_alloc());
    if (!picture.context_) return {};
    // The context keeps pointing into the caller's bytes, which is why they must outlive the
    // picture, through any later grey call.
    if (heif_context_read_from_memory_without_copy(picture.context_.get(), encoded.data(), encoded.size(), nullptr)
            .code != heif_error_Ok)
        return {};
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(picture.context_.get(), &primary).code != heif_error_Ok) return {};
    picture.primary_.reset(primary);
    // Refused here, so an opened picture has a size of at least 1 by 1.
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    return picture;
}

int HeifPicture::width() const { return heif_image_handle_get_width(primary_.get()); }
int HeifPicture::height() const { return heif_image_handle_get_height(primary_.get()); }

PixPtr HeifPicture::grey() const {
    // As coded, with no conversion the OCR would undo: the luma of YCbCr or grey pixels; a deep
    // photo (10 bits) may come as red, green and blue planes, weighed into their luma here.
    heif_image* decoded = nullptr;
    if (heif_decode_image(primary_.get(), &decoded, heif_colorspace_undefined, heif_chroma_undefined, nullptr).code !=
        heif_error_Ok)
        return {};
    // Takes ownership at once; decoded stays as a plain pointer for the calls below. The planes
    // point into this image, so it must live until the last pixel is copied.
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    const bool rgb = heif_image_get_colorspace(decoded) == heif_colorspace_RGB;
    struct Plane {
        const std::uint8_t* data = nullptr;
        int stride = 0;
        int bits = 0;
        // Deeper samples are two bytes each, in the machine's order.
        unsigned at(int x, int y) const {
            // The stride counts bytes and may exceed the row's pixels, so the row is found in
            // bytes before any cast to 16-bit samples. Deep samples keep their top 8 bits: at 10
            // bits, 1023 >> 2 is 255 and 512 >> 2 is 128.
            const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            return bits <= 8 ? row[x] : reinterpret_cast<const std::uint16_t*>(row)[x] >> (bits - 8);
        }
    };
    // The order matters: planes[0], [1] and [2] are weighed as red, green and blue below.
    static constexpr heif_channel kColour[] = {heif_channel_R, heif_channel_G, heif_channel_B};
    static constexpr heif_channel kGrey[] = {heif_channel_Y};
    std::vector<Plane> planes;
    for (const heif_channel channel :
         rgb ? std::span<const heif_channel>(kColour) : std::span<const heif_channel>(kGrey)) {
        Plane plane;
        plane.data = heif_image_get_plane_readonly(decoded, channel, &plane.stride);
        plane.bits = heif_image_get_bits_per_pixel_range(decoded, channel);
        // The pixel loop reads every plane at the full picture size, so a plane that is missing or
        // of another size would be read out of bounds. Samples over 16 bits would not fit the
        // two-byte read.
        if (!plane.data || plane.bits < 1 || plane.bits > 16 || heif_image_get_width(decoded, channel) != width() ||
            heif_image_get_height(decoded, channel) != height())
            return {};
        planes.push_back(plane);
    }
    PixPtr pix(pixCreate(width(), height(), 8));
    if (!pix) return {};
    for (int y = 0; y < height(); ++y) {
        // Leptonica counts a line's length in 32-bit words, and SET_DATA_BYTE finds the byte for x
        // within them whatever the machine's byte order.
        l_uint32* line = pixGetData(pix.get()) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix.get());
        for (int x = 0; x < width(); ++x) {
            // Leptonica's own weights, as it turns a colour picture grey.
            const float grey = rgb ? L_RED_WEIGHT * static_cast<float>(planes[0].at(x, y)) +
                                         L_GREEN_WEIGHT * static_cast<float>(planes[1].at(x, y)) +
                                         L_BLUE_WEIGHT * static_cast<float>(planes[2].at(x, y)) + 0.5f
                                   : static_cast<float>(planes[0].at(x, y));
            SET_DATA_BYTE(line, x, static_cast<l_uint8>(grey));
        }
    }
    return pix;
}

}  // namespace expenses
