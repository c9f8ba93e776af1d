#include "scan/pdf_file.hpp"

#include "scan/pdf_text.hpp"  // first: QPDF's headers as the readers take them
#include "text/utf8.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace expenses {

namespace {

// An attached invoice is a few hundred kilobytes at most; a picture decodes to far less than this.
constexpr std::size_t kMaxAttachmentBytes = 8u * 1024 * 1024;
constexpr std::size_t kMaxPictureBytes = 200u * 1024 * 1024;
// A 1-bit page of 200 megapixels; the OCR takes fewer.
constexpr std::size_t kMaxBitmapBytes = 25u * 1024 * 1024;
// A page with fewer letters and digits than this has no text layer worth reading.
constexpr std::size_t kMinText = 16;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The attached e-invoice: one of the names the formats give it, else any XML file attached.
std::optional<std::string> attached_invoice(QPDF& pdf) {
    QPDFEmbeddedFileDocumentHelper files(pdf);
    if (!files.hasEmbeddedFiles()) return std::nullopt;
    std::shared_ptr<QPDFFileSpecObjectHelper> chosen;
    int best = 0;
    for (auto& [key, attached] : files.getEmbeddedFiles()) {
        const std::string name = lower(attached->getFilename());
        const int rank = (name == "factur-x.xml" || name == "zugferd-invoice.xml" || name == "xrechnung.xml" ||
                          name == "zugferd_invoice.xml")
                             ? 2
                         : name.ends_with(".xml") ? 1
                                                  : 0;
        if (rank > best) best = rank, chosen = attached;
    }
    if (!chosen) return std::nullopt;
    QPDFObjectHandle stream = chosen->getEmbeddedFileStream();
    if (!stream.isStream()) return std::nullopt;
    return stream_bytes(stream, kMaxAttachmentBytes);
}

std::size_t letters_and_digits(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c >= 0x80; }));
}

// libtiff's file in memory: a CCITT stream is written into it as a TIFF and read back decoded.
struct MemoryTiff {
    std::string bytes;
    std::size_t at = 0;
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
    auto& f = *static_cast<MemoryTiff*>(h);
    const std::size_t count = std::min(static_cast<std::size_t>(n), f.bytes.size() - std::min(f.at, f.bytes.size()));
    if (count) std::memcpy(buf, f.bytes.data() + f.at, count);
    f.at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t h, void* buf, tmsize_t n) {
    auto& f = *static_cast<MemoryTiff*>(h);
    const auto count = static_cast<std::size_t>(n);
    if (f.at > kMaxPictureBytes || count > kMaxPictureBytes - f.at) return -1;
    if (f.bytes.size() < f.at + count) f.bytes.resize(f.at + count);
    std::memcpy(f.bytes.data() + f.at, buf, count);
    f.at += count;
    return n;
}

toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
    auto& f = *static_cast<MemoryTiff*>(h);
    const toff_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? f.bytes.size() : 0;
    if (offset > kMaxPictureBytes || base + offset > kMaxPictureBytes) return static_cast<toff_t>(-1);
    f.at = static_cast<std::size_t>(base + offset);
    return f.at;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<MemoryTiff*>(h)->bytes.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// A damaged stream is told by the read's result; libtiff's complaints are not printed.
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

TiffPtr open_tiff(MemoryTiff& file, const char* mode) {
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             &TIFFOpenOptionsFree);
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_quiet, nullptr);
    file.at = 0;
    return TiffPtr(TIFFClientOpenExt("page.tif", mode, &file, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                     tiff_map, tiff_unmap, options.get()));
}

long long integer(QPDFObjectHandle dict, const char* key, long long otherwise) {
    if (!dict.isDictionary()) return otherwise;
    QPDFObjectHandle value = dict.getKey(key);
    return value.isInteger() ? value.getIntValue() : otherwise;
}

bool flag(QPDFObjectHandle dict, const char* key) {
    if (!dict.isDictionary()) return false;
    QPDFObjectHandle value = dict.getKey(key);
    return value.isBool() && value.getBoolValue();
}

// A fax or office scanner's 1-bit page (CCITT Group 3 or 4), decoded by libtiff: the stream
// becomes the one strip of a TIFF with the parameters' tags, read back as rows of bits in the
// filter's own sense (a 1 bit is black only with /BlackIs1).
std::optional<std::string> decode_ccitt(const std::string& encoded, QPDFObjectHandle parms, int width, int height) {
    const long long k = integer(parms, "/K", 0);
    const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
    if (integer(parms, "/Columns", 1728) != width || row * static_cast<std::size_t>(height) > kMaxBitmapBytes)
        return std::nullopt;
    const bool byte_align = flag(parms, "/EncodedByteAlign");
    // Writers leave /EndOfLine out of streams that have the codes: eleven 0 bits begin only one.
    const bool end_of_line = flag(parms, "/EndOfLine") || (encoded.size() >= 2 && encoded[0] == 0 &&
                                                           (static_cast<unsigned char>(encoded[1]) & 0xE0) == 0);
    MemoryTiff file;
    {
        TiffPtr out = open_tiff(file, "w");
        if (!out) return std::nullopt;
        // Group 3 without end-of-line codes is one-dimensional rows one after another, which
        // TIFF has as its own kind; libtiff's Group 3 finds each row by its end-of-line code.
        const int compression = k < 0                    ? COMPRESSION_CCITTFAX4
                                : k == 0 && !end_of_line ? COMPRESSION_CCITTRLE
                                                         : COMPRESSION_CCITTFAX3;
        TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
        TIFFSetField(out.get(), TIFFTAG_COMPRESSION, compression);
        TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(out.get(), TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(out.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(out.get(), TIFFTAG_GROUP3OPTIONS,
                         (k > 0 ? GROUP3OPT_2DENCODING : 0) | (byte_align ? GROUP3OPT_FILLBITS : 0));
        if (TIFFWriteRawStrip(out.get(), 0, const_cast<char*>(encoded.data()), static_cast<tmsize_t>(encoded.size())) <
                0 ||
            !TIFFWriteDirectory(out.get()))
            return std::nullopt;
    }
    TiffPtr in = open_tiff(file, "r");
    if (!in) return std::nullopt;
    int mode = FAXMODE_CLASSIC;
    TIFFGetField(in.get(), TIFFTAG_FAXMODE, &mode);
    mode = byte_align ? mode | FAXMODE_BYTEALIGN : mode & ~FAXMODE_BYTEALIGN;
    TIFFSetField(in.get(), TIFFTAG_FAXMODE, mode);
    std::string bits(row * static_cast<std::size_t>(height), '\0');
    if (TIFFReadEncodedStrip(in.get(), 0, bits.data(), static_cast<tmsize_t>(bits.size())) < 0) return std::nullopt;
    // libtiff's rows: 1 is black. The filter's: 0 is black unless /BlackIs1.
    if (!flag(parms, "/BlackIs1"))
        for (char& byte : bits) byte = static_cast<char>(~byte);
    return bits;
}

// The filters a picture's stream was encoded with, the last of them a picture's own format
// (JPEG, JPEG 2000, CCITT, JBIG2) that QPDF does not decode, and their parameters.
struct Filters {
    std::vector<QPDFObjectHandle> names, parms;
};

Filters filters_of(QPDFObjectHandle dict) {
    Filters f;
    QPDFObjectHandle filter = dict.getKey("/Filter"), parms = dict.getKey("/DecodeParms");
    if (filter.isName()) {
        f.names.push_back(filter);
        f.parms.push_back(parms);
    } else if (filter.isArray()) {
        f.names = filter.getArrayAsVector();
        for (std::size_t i = 0; i < f.names.size(); ++i)
            f.parms.push_back(parms.isArray() && static_cast<int>(i) < parms.getArrayNItems()
                                  ? parms.getArrayItem(static_cast<int>(i))
                                  : QPDFObjectHandle::newNull());
    }
    return f;
}

// The stream's bytes as its last filter takes them: the filters before it (Flate, LZW, ...) undone.
std::string before_last_filter(QPDF& pdf, QPDFObjectHandle image, const Filters& f) {
    auto raw = image.getRawStreamData();
    std::string bytes(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    if (f.names.size() <= 1) return bytes;
    QPDFObjectHandle first = QPDFObjectHandle::newStream(&pdf);
    first.replaceStreamData(bytes, QPDFObjectHandle::newArray({f.names.begin(), f.names.end() - 1}),
                            QPDFObjectHandle::newArray({f.parms.begin(), f.parms.end() - 1}));
    return stream_bytes(first, kMaxPictureBytes);
}

// Whether the picture's /Decode array maps its samples the other way round ([1 0]).
bool decode_inverted(QPDFObjectHandle dict) {
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (!decode.isArray() || decode.getArrayNItems() < 2) return false;
    QPDFObjectHandle low = decode.getArrayItem(0), high = decode.getArrayItem(1);
    return low.isNumber() && high.isNumber() && low.getNumericValue() > high.getNumericValue();
}

// The page's largest picture, as the OCR can take it: its samples, or its JPEG or JPEG 2000 file.
std::expected<std::optional<PdfPicture>, PdfError> page_picture(QPDF& pdf, QPDFPageObjectHelper& page) {
    std::vector<std::pair<long long, QPDFObjectHandle>> images;
    // Image masks too: a 1-bit page may be one, painted in black.
    page.forEachXObject(
        false,
        [&images](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string&) {
            QPDFObjectHandle dict = image.getDict();
            QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
            if (w.isInteger() && h.isInteger() && w.getIntValue() > 0 && h.getIntValue() > 0 &&
                w.getIntValue() <= 1'000'000 && h.getIntValue() <= 1'000'000)
                images.emplace_back(w.getIntValue() * h.getIntValue(), image);
        },
        [](QPDFObjectHandle object) { return object.isImage(false); });
    std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < images.size(); ++i) {
        QPDFObjectHandle image = images[i].second;
        QPDFObjectHandle dict = image.getDict();
        const Filters filters = filters_of(dict);
        QPDFObjectHandle last = filters.names.empty() ? QPDFObjectHandle::newNull() : filters.names.back();
        const auto width = static_cast<int>(dict.getKey("/Width").getIntValue());
        const auto height = static_cast<int>(dict.getKey("/Height").getIntValue());
        PdfPicture picture;
        try {
            if (last.isNameAndEquals("/JBIG2Decode")) {
                // No decoder of JBIG2 whose licence allows it is linked: say so rather than read nothing.
                if (i == 0)
                    return std::unexpected(
                        PdfError{PdfFault::unreadable_picture,
                                 "its page is a JBIG2 picture, which the scan cannot decode: save the page as a "
                                 "PNG or JPEG picture and scan that"});
                continue;
            }
            if (last.isNameAndEquals("/DCTDecode") || last.isNameAndEquals("/JPXDecode")) {
                picture.encoded = before_last_filter(pdf, image, filters);
                return picture;
            }
            QPDFObjectHandle space = dict.getKey("/ColorSpace");
            const bool mask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
            int components = 1;
            if (space.isNameAndEquals("/DeviceRGB"))
                components = 3;
            else if (!space.isNameAndEquals("/DeviceGray") && !mask)
                continue;
            QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
            picture.raw.width = width;
            picture.raw.height = height;
            picture.raw.components = components;
            if (last.isNameAndEquals("/CCITTFaxDecode")) {
                if (components != 1) continue;
                auto decoded =
                    decode_ccitt(before_last_filter(pdf, image, filters), filters.parms.back(), width, height);
                if (!decoded) continue;
                picture.raw.bits = 1;
                picture.raw.data = std::move(*decoded);
            } else {
                picture.raw.bits = bits.isInteger() ? static_cast<int>(bits.getIntValue()) : 1;
                picture.raw.data = stream_bytes(image, kMaxPictureBytes);
            }
        } catch (const std::exception&) {
            continue;  // a filter QPDF cannot decode, a damaged stream: another picture may do
        }
        if (picture.raw.bits == 1 && picture.raw.components == 1 && decode_inverted(dict))
            for (char& byte : picture.raw.data) byte = static_cast<char>(~byte);
        return picture;
    }
    return std::nullopt;
}

}  // namespace

std::expected<PdfContents, PdfError> read_pdf(std::string_view bytes, std::stop_token stop) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        try {
            pdf.processMemoryFile("receipt.pdf", bytes.data(), bytes.size());
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() == qpdf_e_password) return std::unexpected(PdfError{PdfFault::password, {}});
            throw;
        }
        PdfContents contents;
        contents.invoice_xml = attached_invoice(pdf);
        auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        const std::size_t read = std::min<std::size_t>(pages.size(), kPdfPagesRead);
        for (std::size_t i = 0; i < read; ++i) {
            if (stop.stop_requested()) return std::unexpected(PdfError{PdfFault::damaged, "stopped"});
            try {
                contents.text += page_text(pdf, pages[i]);
            } catch (const std::exception&) {
                // A damaged page gives no text; the others still may.
            }
        }
        contents.text = utf8_lossy(contents.text);
        if (letters_and_digits(contents.text) < kMinText && !pages.empty()) {
            contents.text.clear();
            auto picture = page_picture(pdf, pages.front());
            if (!picture) return std::unexpected(picture.error());
            contents.picture = std::move(*picture);
        }
        return contents;
    } catch (const std::exception& e) {
        return std::unexpected(PdfError{PdfFault::damaged, e.what()});
    }
}

}  // namespace expenses
