#include "scan/pdf_file.hpp"

#include "scan/pdf_text.hpp"  // first: QPDF's headers as the readers take them
#include "text/utf8.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cctype>
#include <exception>

namespace expenses {

namespace {

// An attached invoice is a few hundred kilobytes at most; a picture decodes to far less than this.
constexpr std::size_t kMaxAttachmentBytes = 8u * 1024 * 1024;
constexpr std::size_t kMaxPictureBytes = 200u * 1024 * 1024;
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

// The page's largest picture, as the OCR can take it.
std::optional<PdfPicture> page_picture(QPDFPageObjectHelper& page) {
    std::optional<PdfPicture> best;
    long long best_area = 0;
    for (auto& [name, image] : page.getImages()) {
        QPDFObjectHandle dict = image.getDict();
        QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
        if (!w.isInteger() || !h.isInteger()) continue;
        const long long area = w.getIntValue() * h.getIntValue();
        if (area <= best_area || w.getIntValue() <= 0 || h.getIntValue() <= 0) continue;
        QPDFObjectHandle filter = dict.getKey("/Filter");
        if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
        PdfPicture picture;
        if (filter.isNameAndEquals("/DCTDecode") || filter.isNameAndEquals("/JPXDecode")) {
            auto raw = image.getRawStreamData();
            picture.encoded.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        } else {
            QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
            QPDFObjectHandle space = dict.getKey("/ColorSpace");
            int components = 1;
            if (space.isNameAndEquals("/DeviceRGB"))
                components = 3;
            else if (!space.isNameAndEquals("/DeviceGray") && !dict.getKey("/ImageMask").isBool())
                continue;
            picture.raw.width = static_cast<int>(w.getIntValue());
            picture.raw.height = static_cast<int>(h.getIntValue());
            picture.raw.bits = bits.isInteger() ? static_cast<int>(bits.getIntValue()) : 1;
            picture.raw.components = components;
            try {
                picture.raw.data = stream_bytes(image, kMaxPictureBytes);
            } catch (const std::exception&) {
                continue;  // a filter QPDF cannot decode (CCITT, JBIG2): another picture may do
            }
        }
        best_area = area;
        best = std::move(picture);
    }
    return best;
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
            contents.picture = page_picture(pages.front());
        }
        return contents;
    } catch (const std::exception& e) {
        return std::unexpected(PdfError{PdfFault::damaged, e.what()});
    }
}

}  // namespace expenses
