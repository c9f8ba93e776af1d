#pragma once

// A receipt's picture read with Tesseract 5, prepared with Leptonica first: turned upright (the
// camera's EXIF orientation, then Tesseract's own orientation detection), very large pictures
// scaled down while they are decoded, grey, the background of a phone photo or thermal paper
// evened out and faded print darkened, specks cleared, its letters brought to a size Tesseract
// reads well, and the skew taken out. The engines stay loaded for the process's next picture.

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

namespace expenses {

// A picture's samples as a PDF holds them: rows of `width` pixels of `components` samples of
// `bits` bits each, every row starting on a byte.
struct RawPixels {
    std::string data;
    int width = 0;
    int height = 0;
    int bits = 8;
    int components = 1;
};

// The text of an encoded picture (JPEG, PNG, WebP, TIFF, GIF, BMP, JPEG 2000, HEIC/HEIF). The error says why
// there is none: "it cannot be read as a picture", the OCR's language data missing, or "stopped"
// once `stop` is requested (checked between the steps and while Tesseract reads).
std::expected<std::string, std::string> ocr_picture(std::string_view encoded, std::stop_token stop = {});
std::expected<std::string, std::string> ocr_pixels(const RawPixels& pixels, std::stop_token stop = {});

// The Tesseract languages read with: EXPENSES_OCR_LANGUAGES when set ("eng+deu"), else English and
// the locale's language where their data is installed; empty when none is.
std::string ocr_languages();

}  // namespace expenses
