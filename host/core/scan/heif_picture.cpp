#include "scan/heif_picture.hpp"

#include <libheif/heif.h>

#include <cstdint>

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
    if (heif_context_read_from_memory_without_copy(picture.context_.get(), encoded.data(), encoded.size(), nullptr)
            .code != heif_error_Ok)
        return {};
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(picture.context_.get(), &primary).code != heif_error_Ok) return {};
    picture.primary_.reset(primary);
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    return picture;
}

int HeifPicture::width() const { return heif_image_handle_get_width(primary_.get()); }
int HeifPicture::height() const { return heif_image_handle_get_height(primary_.get()); }

PixPtr HeifPicture::grey() const {
    // As coded (YCbCr, or grey): no conversion to colour that the OCR would turn grey again.
    heif_image* decoded = nullptr;
    if (heif_decode_image(primary_.get(), &decoded, heif_colorspace_undefined, heif_chroma_undefined, nullptr).code !=
        heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    const heif_channel channel =
        heif_image_get_colorspace(decoded) == heif_colorspace_RGB ? heif_channel_G : heif_channel_Y;
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, channel, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(decoded, channel);
    const int w = heif_image_get_width(decoded, channel), h = heif_image_get_height(decoded, channel);
    if (!plane || bits < 1 || bits > 16 || w <= 0 || h <= 0) return {};
    PixPtr pix(pixCreate(w, h, 8));
    if (!pix) return {};
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        l_uint32* line = pixGetData(pix.get()) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix.get());
        for (int x = 0; x < w; ++x) {
            // Deeper samples (a 10-bit photo's) are two bytes each, in the machine's order.
            const unsigned sample = bits <= 8 ? in[x] : reinterpret_cast<const std::uint16_t*>(in)[x] >> (bits - 8);
            SET_DATA_BYTE(line, x, static_cast<l_uint8>(sample));
        }
    }
    return pix;
}

}  // namespace expenses
