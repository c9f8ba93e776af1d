#include "scan/ocr.hpp"

#include "platform/platform.hpp"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <initializer_list>
#include <vector>
#include <string_view>
#include <utility>
#include <vector>

namespace expenses {

namespace {

// Tesseract reads receipts best with their text about 30 px high; a phone's full picture has it
// far larger, and reading more pixels than that costs time and no accuracy.
constexpr int kMaxSide = 3000;
// A picture this small is enlarged first: its letters would be too small to read. Enlarging a
// picture that is merely small blurs its noise into the letters, and reads worse.
constexpr int kMinSide = 600;
// Larger than an 80-megapixel camera's pictures: refused before they are decoded.
constexpr std::int64_t kMaxPixels = 120'000'000;

struct PixFree {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

// Where the language data is: TESSDATA_PREFIX, else where this edition installs it.
std::string tessdata_dir() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    return ocr_data_folder();
}

std::filesystem::path as_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool has_language_data(std::string_view language) {
    std::error_code ec;
    return std::filesystem::exists(as_path(join_path(tessdata_dir(), std::string(language) + ".traineddata")), ec);
}

// Tesseract's own reading opens a file by a narrow name, which Windows takes in the ANSI code
// page: a program in a folder whose name that page cannot spell would find no data. The names
// are UTF-8, read here.
bool read_data_file(const char* name, std::vector<char>* data) {
    std::ifstream in(as_path(name), std::ios::binary);
    if (!in) return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void quiet_leptonica() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// The EXIF orientation (1..8) of a JPEG, 1 when it has none.
int exif_orientation(std::string_view jpeg) {
    auto u16 = [](std::string_view s, std::size_t at, bool le) -> unsigned {
        const auto a = static_cast<unsigned char>(s[at]), b = static_cast<unsigned char>(s[at + 1]);
        return le ? a | (b << 8) : (a << 8) | b;
    };
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = u16(jpeg, at + 2, false);
        if (marker == 0xDA || length < 2) break;
        if (marker == 0xE1 && at + 2 + length <= jpeg.size() && length > 14 &&
            jpeg.substr(at + 4, 6) == std::string_view("Exif\0\0", 6)) {
            const std::string_view tiff = jpeg.substr(at + 10, length - 8);
            if (tiff.size() < 8) return 1;
            const bool le = tiff[0] == 'I';
            const std::size_t ifd = u16(tiff, 4, le) | (static_cast<std::size_t>(u16(tiff, 6, le)) << 16);
            if (ifd + 2 > tiff.size()) return 1;
            const unsigned count = u16(tiff, ifd, le);
            for (unsigned i = 0; i < count; ++i) {
                const std::size_t entry = ifd + 2 + i * 12;
                if (entry + 12 > tiff.size()) break;
                if (u16(tiff, entry, le) == 0x0112) {
                    const unsigned value = u16(tiff, entry + 8, le);
                    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
                }
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

PixPtr upright(PixPtr pix, int orientation) {
    switch (orientation) {
        case 2: return PixPtr(pixFlipLR(nullptr, pix.get()));
        case 3: return PixPtr(pixRotate180(nullptr, pix.get()));
        case 4: return PixPtr(pixFlipTB(nullptr, pix.get()));
        case 5: {
            PixPtr turned(pixRotate90(pix.get(), 1));
            return turned ? PixPtr(pixFlipLR(nullptr, turned.get())) : nullptr;
        }
        case 6: return PixPtr(pixRotate90(pix.get(), 1));
        case 7: {
            PixPtr turned(pixRotate90(pix.get(), -1));
            return turned ? PixPtr(pixFlipLR(nullptr, turned.get())) : nullptr;
        }
        case 8: return PixPtr(pixRotate90(pix.get(), -1));
        default: return pix;
    }
}

std::string unreadable() { return "it cannot be read as a picture"; }

// Decodes the picture, a JPEG scaled down by its decoder already when it is very large.
std::expected<PixPtr, std::string> decode(std::string_view encoded) {
    const auto* data = reinterpret_cast<const l_uint8*>(encoded.data());
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(data, encoded.size(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0)
        return std::unexpected(unreadable());
    if (static_cast<std::int64_t>(w) * h > kMaxPixels)
        return std::unexpected("it has more than 120 megapixels (" + std::to_string(w) + " × " + std::to_string(h) +
                               ")");
    PixPtr pix;
    if (format == IFF_JFIF_JPEG) {
        int reduction = 1;
        while (reduction < 8 && std::max(w, h) / (reduction * 2) >= kMaxSide) reduction *= 2;
        l_int32 warnings = 0;
        pix.reset(pixReadMemJpeg(data, encoded.size(), 0, reduction, &warnings, 0));
        if (pix) pix = upright(std::move(pix), exif_orientation(encoded));
    } else {
        pix.reset(pixReadMem(data, encoded.size()));
    }
    if (!pix) return std::unexpected(unreadable());
    return pix;
}

// Grey, at a size Tesseract reads well, its background evened out and its skew taken out.
PixPtr prepare(PixPtr pix) {
    PixPtr grey(pixConvertTo8(pix.get(), 0));
    if (!grey) return pix;
    pix.reset();
    // Specks of a phone's sensor noise and of thermal paper go before anything is enlarged.
    if (PixPtr smooth(pixMedianFilter(grey.get(), 1, 1)); smooth) grey = std::move(smooth);
    const int side = std::max(pixGetWidth(grey.get()), pixGetHeight(grey.get()));
    if (side > kMaxSide) {
        const float factor = static_cast<float>(kMaxSide) / static_cast<float>(side);
        if (PixPtr smaller(pixScaleAreaMap(grey.get(), factor, factor)); smaller) grey = std::move(smaller);
    } else if (side < kMinSide) {
        const float factor = std::min(3.0f, static_cast<float>(kMinSide) / static_cast<float>(side));
        if (PixPtr larger(pixScaleGrayLI(grey.get(), factor, factor)); larger) grey = std::move(larger);
    }
    // Uneven light (a phone's shadow, thermal paper gone grey) to an even white background.
    if (PixPtr even(pixBackgroundNormSimple(grey.get(), nullptr, nullptr)); even) grey = std::move(even);
    // The evened background (200) to white and faded print to black.
    if (PixPtr stretched(pixGammaTRC(nullptr, grey.get(), 1.0f, 60, 190)); stretched) grey = std::move(stretched);
    if (PixPtr straight(pixDeskew(grey.get(), 0)); straight) grey = std::move(straight);
    return grey;
}

struct ApiEnd {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using ApiPtr = std::unique_ptr<tesseract::TessBaseAPI, ApiEnd>;

// The languages' LSTM models; orientation detection has only the older engine's data.
ApiPtr start_api(const std::string& languages, tesseract::OcrEngineMode mode = tesseract::OEM_LSTM_ONLY) {
    ApiPtr api(new tesseract::TessBaseAPI());
    const std::string dir = tessdata_dir();
    if (api->Init(dir.c_str(), 0, languages.c_str(), mode, nullptr, 0, nullptr, nullptr, false, read_data_file) != 0)
        return nullptr;
    api->SetVariable("debug_file", "/dev/null");
    return api;
}

// The turn Tesseract's orientation detection finds (0, 90, 180, 270 clockwise), 0 when unsure.
int detected_turn(PIX* pix) {
    ApiPtr api = start_api("osd", tesseract::OEM_TESSERACT_ONLY);
    if (!api) return 0;
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    api->SetImage(pix);
    int degrees = 0;
    float confidence = 0, script_confidence = 0;
    const char* script = nullptr;
    if (!api->DetectOrientationScript(&degrees, &confidence, &script, &script_confidence)) return 0;
    return confidence >= 2.0f ? degrees : 0;
}

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct Reading {
    std::string text;
    int confidence = 0;          // Tesseract's mean word confidence, 0..100
    std::vector<Box> top_lines;  // where the first lines are (the business is named there)
};

// How many lines at the top are read again in the receipt's own language.
constexpr std::size_t kTopLines = 2;

long letter_count(const std::string& text) {
    return static_cast<long>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; }));
}

Reading read_text(tesseract::TessBaseAPI& api, PIX* pix) {
    api.SetImage(pix);
    api.SetSourceResolution(300);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    Reading reading{text ? std::string(text.get()) : std::string(), api.MeanTextConf(), {}};
    std::unique_ptr<tesseract::ResultIterator> lines(api.GetIterator());
    if (lines) {
        do {
            Box box;
            if (lines->BoundingBox(tesseract::RIL_TEXTLINE, &box.left, &box.top, &box.right, &box.bottom))
                reading.top_lines.push_back(box);
        } while (reading.top_lines.size() < kTopLines && lines->Next(tesseract::RIL_TEXTLINE));
    }
    return reading;
}

// The language of a receipt's words when it is not English: the words each country's receipts
// print (read by the English model, so without their accents). Empty when none stands out.
std::string receipt_language(const std::string& text) {
    std::string folded;
    for (unsigned char c : text) folded.push_back(static_cast<char>(std::tolower(c)));
    auto count = [&](std::initializer_list<std::string_view> words) {
        int n = 0;
        for (std::string_view w : words)
            for (auto at = folded.find(w); at != std::string::npos; at = folded.find(w, at + 1)) {
                const bool start = at == 0 || !std::isalpha(static_cast<unsigned char>(folded[at - 1]));
                const auto end = at + w.size();
                n += start && (end >= folded.size() || !std::isalpha(static_cast<unsigned char>(folded[end])));
            }
        return n;
    };
    const std::pair<const char*, int> votes[] = {
        {"deu", count({"summe", "mwst", "gesamt", "netto", "brutto", "gegeben", "bar", "ust"})},
        {"fra", count({"tva", "ttc", "especes", "rendu", "merci", "montant"})},
        {"spa", count({"importe", "efectivo", "cambio", "imponible", "gracias", "factura"})},
        {"ita", count({"totale", "contanti", "resto", "scontrino", "grazie", "euro"})},
        {"nld", count({"btw", "totaal", "contant", "wisselgeld", "bedankt", "pin"})},
        {"por", count({"troco", "obrigado", "dinheiro", "recibo"})},
    };
    const auto best = std::max_element(std::begin(votes), std::end(votes),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return best->second >= 2 ? best->first : "";
}

// The first lines read again in the receipt's own language when the first reading lacked it:
// the English model reads the totals and dates of any of these, but not a name's accents
// ("Bäckerei", "Ferretería").
void reread_top_lines(Reading& reading, PIX* pix, const std::string& languages) {
    const std::string language = receipt_language(reading.text);
    if (language.empty() || languages.find(language) != std::string::npos || reading.top_lines.empty()) return;
    if (!has_language_data(language)) return;
    ApiPtr api = start_api(language);
    if (!api) return;
    api->SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);
    api->SetImage(pix);
    api->SetSourceResolution(300);
    Box all = reading.top_lines.front();
    for (const Box& b : reading.top_lines) {
        all.left = std::min(all.left, b.left), all.top = std::min(all.top, b.top);
        all.right = std::max(all.right, b.right), all.bottom = std::max(all.bottom, b.bottom);
    }
    const int pad = std::max(4, (all.bottom - all.top) / 8);
    const int left = std::max(0, all.left - pad), top = std::max(0, all.top - pad);
    api->SetRectangle(left, top, std::min(pixGetWidth(pix) - left, all.right - all.left + 2 * pad),
                      std::min(pixGetHeight(pix) - top, all.bottom - all.top + 2 * pad));
    std::unique_ptr<char[]> text(api->GetUTF8Text());
    if (!text) return;
    auto lines_of = [](std::string_view s) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at <= s.size();) {
            const auto end = std::min(s.find('\n', at), s.size());
            if (end > at) out.emplace_back(s.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    const auto again = lines_of(text.get());
    if (again.size() != reading.top_lines.size()) return;
    // The same lines, in their place: the rest of the text stays as it was read.
    std::string out;
    std::size_t replaced = 0, at = 0;
    const std::string& s = reading.text;
    while (at < s.size()) {
        const auto end = std::min(s.find('\n', at), s.size());
        if (end > at && replaced < again.size())
            out += again[replaced++];
        else
            out.append(s, at, end - at);
        if (end < s.size()) out.push_back('\n');
        at = end + 1;
    }
    reading.text = std::move(out);
}

// Below this mean confidence the picture may be on its side: orientation detection is asked
// then, and only then (it costs as much as a reading).
constexpr int kUprightConfidence = 60;
constexpr long kMinLetters = 20;

std::expected<std::string, std::string> recognise(PixPtr pix) {
    quiet_leptonica();
    const std::string languages = ocr_languages();
    if (languages.empty()) return std::unexpected("no OCR language data is installed in " + tessdata_dir());
    ApiPtr api = start_api(languages);
    if (!api) return std::unexpected("the OCR could not load its language data (" + languages + ")");
    // A receipt is one column: read as such, a price stays on its item's line.
    api->SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);
    pix = prepare(std::move(pix));
    Reading reading = read_text(*api, pix.get());
    // Sideways text read as one column gives little or nothing (and nothing scores high).
    const long letters = letter_count(reading.text);
    const bool doubtful = reading.confidence < kUprightConfidence || letters < kMinLetters;
    if (const int turn = doubtful ? detected_turn(pix.get()) : 0; turn != 0) {
        // The page is turned `turn` degrees clockwise: turn it back and read it again.
        PixPtr back(turn == 180 ? pixRotate180(nullptr, pix.get()) : pixRotate90(pix.get(), turn == 90 ? -1 : 1));
        if (back) {
            Reading turned = read_text(*api, back.get());
            // Nothing read scores high: the turned reading wins with more letters, else by confidence.
            const bool thin = letters < kMinLetters;
            if ((thin && letter_count(turned.text) > letters) || (!thin && turned.confidence > reading.confidence)) {
                reading = std::move(turned);
                pix = std::move(back);
            }
        }
    }
    reread_top_lines(reading, pix.get(), languages);
    return std::move(reading.text);
}

}  // namespace

std::string ocr_languages() {
    if (const char* chosen = std::getenv("EXPENSES_OCR_LANGUAGES"); chosen && *chosen) return chosen;
    // English, which reads the words receipts share (TOTAL, VAT, CASH) and every Latin digit, and
    // the user's own language when its data is installed: each language more costs time.
    static constexpr std::pair<std::string_view, const char*> kLocales[] = {
        {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"nl", "nld"}, {"pt", "por"}};
    std::string out = has_language_data("eng") ? "eng" : "";
    const std::string locale = language_locale();
    for (const auto& [prefix, lang] : kLocales)
        if (locale.starts_with(prefix) && has_language_data(lang))
            out = std::string(lang) + (out.empty() ? "" : "+" + out);
    return out;
}

std::expected<std::string, std::string> ocr_picture(std::string_view encoded) {
    quiet_leptonica();
    auto pix = decode(encoded);
    if (!pix) return std::unexpected(pix.error());
    return recognise(std::move(*pix));
}

std::expected<std::string, std::string> ocr_pixels(const RawPixels& raw) {
    quiet_leptonica();
    const int depth = raw.bits * raw.components;
    if (raw.width <= 0 || raw.height <= 0 || static_cast<std::int64_t>(raw.width) * raw.height > kMaxPixels ||
        !(depth == 1 || depth == 8 || depth == 24))
        return std::unexpected(unreadable());
    const std::size_t row = (static_cast<std::size_t>(raw.width) * depth + 7) / 8;
    if (raw.data.size() < row * static_cast<std::size_t>(raw.height)) return std::unexpected(unreadable());
    PixPtr pix(pixCreate(raw.width, raw.height, depth == 24 ? 32 : depth));
    if (!pix) return std::unexpected(unreadable());
    const auto* src = reinterpret_cast<const unsigned char*>(raw.data.data());
    for (int y = 0; y < raw.height; ++y) {
        l_uint32* line = pixGetData(pix.get()) + static_cast<std::size_t>(y) * pixGetWpl(pix.get());
        const unsigned char* in = src + row * static_cast<std::size_t>(y);
        for (int x = 0; x < raw.width; ++x) {
            if (depth == 1) {
                // PDF: 0 is black; Leptonica: 1 is black.
                if (!((in[x / 8] >> (7 - x % 8)) & 1)) SET_DATA_BIT(line, x);
            } else if (depth == 8) {
                SET_DATA_BYTE(line, x, in[x]);
            } else {
                composeRGBPixel(in[3 * x], in[3 * x + 1], in[3 * x + 2], line + x);
            }
        }
    }
    return recognise(std::move(pix));
}

}  // namespace expenses
