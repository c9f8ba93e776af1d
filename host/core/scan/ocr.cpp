#include "scan/ocr.hpp"

#include "files/media_type.hpp"
#include "platform/platform.hpp"
#include "scan/heif_picture.hpp"
#include "scan/pix.hpp"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <initializer_list>
#include <optional>
#include <stop_token>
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
    std::error_code ec;
    const auto size = std::filesystem::file_size(as_path(name), ec);
    if (ec) return false;
    std::ifstream in(as_path(name), std::ios::binary);
    if (!in) return false;
    // In one read: taken a character at a time, reading a language's data cost a sixth of loading it.
    data->resize(static_cast<std::size_t>(size));
    in.read(data->data(), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size);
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

std::optional<std::string> too_large(std::int64_t w, std::int64_t h) {
    if (w * h <= kMaxPixels) return std::nullopt;
    return "it has more than 120 megapixels (" + std::to_string(w) + " × " + std::to_string(h) + ")";
}

// A phone's HEIC photo, which Leptonica does not read.
std::expected<PixPtr, std::string> decode_heif(std::string_view encoded) {
    auto picture = HeifPicture::open(encoded);
    if (!picture) return std::unexpected(unreadable());
    if (auto refusal = too_large(picture->width(), picture->height())) return std::unexpected(std::move(*refusal));
    PixPtr grey = picture->grey();
    if (!grey) return std::unexpected(unreadable());
    return grey;
}

// Decodes the picture, a JPEG scaled down by its decoder already when it is very large.
std::expected<PixPtr, std::string> decode(std::string_view encoded) {
    if (!heif_media_type(encoded).empty()) return decode_heif(encoded);
    const auto* data = reinterpret_cast<const l_uint8*>(encoded.data());
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(data, encoded.size(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0)
        return std::unexpected(unreadable());
    if (auto refusal = too_large(w, h)) return std::unexpected(std::move(*refusal));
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

// Whether the picture is strewn with specks (thermal paper, a scanner's dust): most of what is
// dark in it, evened out, is single pixels. A median filter clears them, but would also fill the
// dot in a zero or the counter of an "e" in clean print, so it is kept for such pictures.
bool speckled(PIX* even) {
    PixPtr dark(pixConvertTo1(even, 128));
    if (!dark) return false;
    std::unique_ptr<BOXA, decltype([](BOXA* b) { boxaDestroy(&b); })> boxes(pixConnCompBB(dark.get(), 8));
    if (!boxes) return false;
    const int n = boxaGetCount(boxes.get());
    int specks = 0;
    for (int i = 0; i < n; ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
        specks += w <= 2 && h <= 2;
    }
    return n > 0 && specks * 10 > n * 6;
}

// The height of the letters in pixels, whichever way round the text runs: the larger side of most
// of the dark shapes (three in four of them are no larger), 0 when there are too few.
int letter_height(PIX* grey) {
    PIX* dark_raw = nullptr;
    if (pixOtsuAdaptiveThreshold(grey, pixGetWidth(grey), pixGetHeight(grey), 0, 0, 0.1f, nullptr, &dark_raw) != 0)
        return 0;
    PixPtr dark(dark_raw);
    std::unique_ptr<BOXA, decltype([](BOXA* b) { boxaDestroy(&b); })> boxes(pixConnCompBB(dark.get(), 8));
    if (!boxes) return 0;
    const int limit = std::min(pixGetWidth(grey), pixGetHeight(grey)) / 8;
    std::vector<int> sides;
    for (int i = 0; i < boxaGetCount(boxes.get()); ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
        if (const int side = std::max(w, h); side >= 3 && side < limit) sides.push_back(side);
    }
    if (sides.size() < 20) return 0;
    const auto at = sides.begin() + static_cast<std::ptrdiff_t>(sides.size() * 3 / 4);
    std::nth_element(sides.begin(), at, sides.end());
    return *at;
}

// Tesseract reads letters best about 20 to 40 px high: smaller print (thermal paper, a long
// receipt's small font) is enlarged, and a photo's large letters made smaller, which reads
// faster and as well.
constexpr int kSmallLetters = 18, kLargeLetters = 48;

PixPtr at_reading_size(PixPtr grey) {
    const int height = letter_height(grey.get());
    if (height == 0 || (height >= kSmallLetters && height <= kLargeLetters)) return grey;
    const float factor = height < kSmallLetters ? std::min(2.5f, 24.0f / static_cast<float>(height))
                                                : 36.0f / static_cast<float>(height);
    PixPtr scaled(factor > 1 ? pixScaleGrayLI(grey.get(), factor, factor)
                             : pixScaleAreaMap(grey.get(), factor, factor));
    return scaled ? std::move(scaled) : std::move(grey);
}

// Grey, at a size Tesseract reads well, its background evened out and its skew taken out.
PixPtr prepare(PixPtr pix) {
    PixPtr grey(pixConvertTo8(pix.get(), 0));
    if (!grey) return pix;
    pix.reset();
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
    // The evened background (200) to white and the print, however faded, to black: the darkest
    // pixels' grey is the ink's (a thermal receipt's may be a light grey).
    l_uint32 ink = 0;
    if (pixGetRankValue(grey.get(), 2, 0.02f, &ink) != 0) ink = 0;
    const int darkest = std::clamp(static_cast<int>(ink), 60, 160);
    if (PixPtr stretched(pixGammaTRC(nullptr, grey.get(), 1.0f, darkest, 190)); stretched) grey = std::move(stretched);
    if (speckled(grey.get()))
        if (PixPtr smooth(pixMedianFilter(grey.get(), 3, 3)); smooth) grey = std::move(smooth);
    grey = at_reading_size(std::move(grey));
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
ApiPtr start_api(const std::string& languages, tesseract::OcrEngineMode mode) {
    ApiPtr api(new tesseract::TessBaseAPI());
    const std::string dir = tessdata_dir();
    if (api->Init(dir.c_str(), 0, languages.c_str(), mode, nullptr, 0, nullptr, nullptr, false, read_data_file) != 0)
        return nullptr;
    api->SetVariable("debug_file", "/dev/null");
    return api;
}

// Loading a language's model costs a tenth of a second, as much as reading a small receipt: one
// engine for each language set is kept for the process once used. It is lent to one reading at a
// time; a reading while it is lent starts an engine of its own, kept if the slot is free again.
class Engine {
public:
    // Empty when the languages' data cannot be loaded.
    static Engine lend(const std::string& languages, tesseract::OcrEngineMode mode = tesseract::OEM_LSTM_ONLY) {
        std::string key =
            tessdata_dir() + "|" + languages + (mode == tesseract::OEM_TESSERACT_ONLY ? "|legacy" : "");
        {
            const std::lock_guard lock(mutex());
            if (auto it = idle().find(key); it != idle().end() && it->second)
                return Engine(std::move(key), std::move(it->second));
        }
        return Engine(std::move(key), start_api(languages, mode));
    }
    Engine(Engine&&) = default;
    ~Engine() {
        if (!api_) return;
        api_->Clear();
        const std::lock_guard lock(mutex());
        if (ApiPtr& slot = idle()[key_]; !slot) slot = std::move(api_);
    }
    explicit operator bool() const { return api_ != nullptr; }
    tesseract::TessBaseAPI* operator->() const { return api_.get(); }
    tesseract::TessBaseAPI& operator*() const { return *api_; }

private:
    Engine(std::string key, ApiPtr api) : key_(std::move(key)), api_(std::move(api)) {}
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    // Never destroyed: ending an engine while the process exits would use Tesseract's globals
    // after they are gone.
    static std::map<std::string, ApiPtr>& idle() {
        static auto* engines = new std::map<std::string, ApiPtr>();
        return *engines;
    }
    std::string key_;
    ApiPtr api_;
};

// The turn Tesseract's orientation detection finds (0, 90, 180, 270 clockwise) and how sure it
// is (above 2: sure).
struct Turn {
    int degrees = 0;
    float confidence = 0;
};

Turn detected_turn(PIX* pix) {
    auto api = Engine::lend("osd", tesseract::OEM_TESSERACT_ONLY);
    if (!api) return {};
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    api->SetImage(pix);
    Turn turn;
    float script_confidence = 0;
    const char* script = nullptr;
    if (!api->DetectOrientationScript(&turn.degrees, &turn.confidence, &script, &script_confidence)) return {};
    return turn;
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

std::string stopped() { return "stopped"; }

// Tesseract asks this between words while it recognises.
bool stop_asked(void* stop, int) { return static_cast<std::stop_token*>(stop)->stop_requested(); }

std::expected<Reading, std::string> read_text(tesseract::TessBaseAPI& api, PIX* pix, std::stop_token stop) {
    api.SetImage(pix);
    api.SetSourceResolution(300);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = stop_asked;
    monitor.cancel_this = &stop;
    // Recognised here, with the stop asked for; the text below is what this found.
    if (api.Recognize(&monitor) != 0 || stop.stop_requested()) return std::unexpected(stopped());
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

// The language the first lines are read again in: the receipt's own, when it is none of those
// read already and its data is installed. Empty otherwise.
std::string rereading_language(const std::string& text, const std::string& languages) {
    std::string language = receipt_language(text);
    if (language.empty() || languages.find(language) != std::string::npos || !has_language_data(language)) return {};
    return language;
}

// The languages' engine, its model loading on a thread of its own while the picture is decoded and
// prepared; none when no language's data is installed.
std::future<Engine> load_engine(const std::string& languages) {
    if (languages.empty()) return {};
    return std::async(std::launch::async, [languages] { return Engine::lend(languages); });
}

// The engine of the receipt's own language, loading while the main reading runs when a text read
// before it (a strip of a picture on its side, a doubtful first reading) already names that
// language: loaded after it, it would cost a tenth of a second more. Nothing loads when unsure.
class RereadingEngine {
public:
    explicit RereadingEngine(std::string languages) : languages_(std::move(languages)) {}
    // The language `text` asks the first lines to be read again in; empty for none.
    std::string language_for(const std::string& text) const { return rereading_language(text, languages_); }
    void guess_from(const std::string& text) {
        if (loading_.valid()) return;
        language_ = language_for(text);
        if (!language_.empty()) loading_ = load_engine(language_);
    }
    Engine take(const std::string& language) {
        if (loading_.valid() && language == language_) return loading_.get();
        return Engine::lend(language);
    }

private:
    std::string languages_;
    std::string language_;
    std::future<Engine> loading_;
};

// The first lines read again in the receipt's own language when the first reading lacked it:
// the English model reads the totals and dates of any of these, but not a name's accents
// ("Bäckerei", "Ferretería").
void reread_top_lines(Reading& reading, PIX* pix, RereadingEngine& engine) {
    const std::string language = engine.language_for(reading.text);
    if (language.empty() || reading.top_lines.empty()) return;
    auto api = engine.take(language);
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

// The picture turned back by the turn orientation detection found (`turn` degrees clockwise);
// null when there is none or it cannot be turned.
PixPtr turned_back(PIX* pix, int turn) {
    switch (turn) {
        case 90: return PixPtr(pixRotate90(pix, -1));
        case 180: return PixPtr(pixRotate180(nullptr, pix));
        case 270: return PixPtr(pixRotate90(pix, 1));
        default: return nullptr;
    }
}

// Below this mean confidence the picture may be upside down or on its side.
constexpr int kUprightConfidence = 60;
constexpr long kMinLetters = 20;
constexpr float kSureTurn = 2.0f;
// A strip read the right way up reads with this confidence, and clearly more than upside down.
constexpr int kSureStrip = 50, kStripMargin = 15;

// Whether the text has an amount ("12.50", "3,20"): upside-down print reads as letters, at times
// with a fair confidence, but its amounts turn into "0S°Z".
bool has_amount(std::string_view text) {
    auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
    for (std::size_t i = 1; i + 2 < text.size(); ++i)
        if ((text[i] == '.' || text[i] == ',') && digit(i - 1) && digit(i + 1) && digit(i + 2)) return true;
    return false;
}

bool doubtful(const Reading& reading) {
    return reading.confidence < kUprightConfidence || letter_count(reading.text) < kMinLetters ||
           !has_amount(reading.text);
}

// Whether `other` reads better than `first`. Nothing read scores high: with little read, more
// letters win, else the higher confidence.
bool reads_better(const Reading& other, const Reading& first) {
    const long letters = letter_count(first.text);
    return letters < kMinLetters ? letter_count(other.text) > letters : other.confidence > first.confidence;
}

// Which way round a picture on its side reads (90 or 270, as orientation detection tells it): a
// strip across its lines is read turned either way, upside-down print reading as letters of little
// confidence. Orientation detection costs more than a reading of the whole picture; the strip read
// both ways, two fifths of one. None when neither way reads surely.
struct Sideways {
    int turn = 0;
    std::string text;  // the strip, read that way round
};

std::optional<Sideways> sideways_turn(tesseract::TessBaseAPI& api, PIX* pix, std::stop_token stop) {
    const int width = pixGetWidth(pix), height = pixGetHeight(pix);
    const int strip = std::min(width, std::max(width / 5, 200));
    std::unique_ptr<BOX, decltype([](BOX* b) { boxDestroy(&b); })> box(
        boxCreate((width - strip) / 2, 0, strip, height));
    PixPtr across(box ? pixClipRectangle(pix, box.get(), nullptr) : nullptr);
    if (!across) return std::nullopt;
    std::optional<Reading> best;
    int best_turn = 0, other_confidence = 0;
    for (const int turn : {90, 270}) {
        PixPtr turned = turned_back(across.get(), turn);
        if (!turned || stop.stop_requested()) return std::nullopt;
        auto reading = read_text(api, turned.get(), stop);
        if (!reading) return std::nullopt;
        if (!best || reading->confidence > best->confidence) {
            other_confidence = best ? best->confidence : 0;
            best = std::move(*reading);
            best_turn = turn;
        } else {
            other_confidence = reading->confidence;
        }
    }
    if (best->confidence < kSureStrip || best->confidence - other_confidence < kStripMargin ||
        letter_count(best->text) < kMinLetters)
        return std::nullopt;
    return Sideways{best_turn, std::move(best->text)};
}

// The picture read the right way up. A picture wider than tall is turned before it is read: a
// receipt is taller than wide, so that one is on its side most likely, and reading it sideways
// would cost a whole reading. Its strip decides which way round, else orientation detection. Any
// other picture is read as it is, and turned only when that reads doubtfully. A sideways guess is
// tried either way round when the first reads doubtfully (faded print leaves detection unsure
// which way); the better reading is kept.
std::expected<Reading, std::string> read_upright(tesseract::TessBaseAPI& api, PixPtr& pix, RereadingEngine& rereading,
                                                 std::stop_token stop) {
    const bool landscape = pixGetWidth(pix.get()) > pixGetHeight(pix.get());
    Turn turn;
    if (landscape) {
        if (auto sideways = sideways_turn(api, pix.get(), stop)) {
            turn = {sideways->turn, kSureTurn};
            rereading.guess_from(sideways->text);
        } else if (stop.stop_requested()) {
            return std::unexpected(stopped());
        } else {
            turn = detected_turn(pix.get());
        }
        const bool sideways = turn.degrees == 90 || turn.degrees == 270;
        if (PixPtr back = sideways || turn.confidence >= kSureTurn ? turned_back(pix.get(), turn.degrees) : nullptr)
            pix = std::move(back);
    }
    if (stop.stop_requested()) return std::unexpected(stopped());
    auto first = read_text(api, pix.get(), stop);
    if (!first) return first;
    Reading reading = std::move(*first);
    if (!doubtful(reading)) return reading;
    PixPtr other;
    if (!landscape) {
        // Detection's guess, or upside down when it is unsure that it is upright.
        turn = detected_turn(pix.get());
        if (turn.degrees != 0 || turn.confidence < kSureTurn)
            other = turned_back(pix.get(), turn.degrees != 0 ? turn.degrees : 180);
    } else if (turn.degrees == 90 || turn.degrees == 270) {
        other = turned_back(pix.get(), 180);
    }
    if (!other) return reading;
    if (stop.stop_requested()) return std::unexpected(stopped());
    rereading.guess_from(reading.text);
    auto again = read_text(api, other.get(), stop);
    if (!again) return again;
    Reading turned = std::move(*again);
    if (!reads_better(turned, reading)) return reading;
    pix = std::move(other);
    return turned;
}

std::expected<std::string, std::string> recognise(const std::string& languages, std::future<Engine> loading, PixPtr pix,
                                                  std::stop_token stop) {
    ocr_on_one_thread();
    if (languages.empty()) return std::unexpected("no OCR language data is installed in " + tessdata_dir());
    pix = prepare(std::move(pix));
    auto api = loading.get();
    if (!api) return std::unexpected("the OCR could not load its language data (" + languages + ")");
    // A receipt is one block of lines: read as such, a price printed far to the right stays on its
    // item's line. Read as a column, the prices may become a column of their own, or be lost.
    api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    if (stop.stop_requested()) return std::unexpected(stopped());
    RereadingEngine rereading(languages);
    auto upright = read_upright(*api, pix, rereading, stop);
    if (!upright) return std::unexpected(upright.error());
    Reading reading = std::move(*upright);
    if (stop.stop_requested()) return std::unexpected(stopped());
    reread_top_lines(reading, pix.get(), rereading);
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

std::expected<std::string, std::string> ocr_picture(std::string_view encoded, std::stop_token stop) {
    quiet_leptonica();
    const std::string languages = ocr_languages();
    auto loading = load_engine(languages);
    auto pix = decode(encoded);
    if (!pix) return std::unexpected(pix.error());
    if (stop.stop_requested()) return std::unexpected(stopped());
    return recognise(languages, std::move(loading), std::move(*pix), stop);
}

std::expected<std::string, std::string> ocr_pixels(const RawPixels& raw, std::stop_token stop) {
    quiet_leptonica();
    const int depth = raw.bits * raw.components;
    if (raw.width <= 0 || raw.height <= 0 || static_cast<std::int64_t>(raw.width) * raw.height > kMaxPixels ||
        !(depth == 1 || depth == 8 || depth == 24))
        return std::unexpected(unreadable());
    const std::size_t row = (static_cast<std::size_t>(raw.width) * depth + 7) / 8;
    if (raw.data.size() < row * static_cast<std::size_t>(raw.height)) return std::unexpected(unreadable());
    const std::string languages = ocr_languages();
    auto loading = load_engine(languages);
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
    return recognise(languages, std::move(loading), std::move(pix), stop);
}

}  // namespace expenses
