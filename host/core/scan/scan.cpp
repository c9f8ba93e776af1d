#include "scan/scan.hpp"

#include "scan/invoice_xml.hpp"
#include "scan/ocr.hpp"
#include "scan/pdf_file.hpp"
#include "scan/receipt_text.hpp"
#include "text/utf8.hpp"

namespace expenses {

namespace {

enum class Kind { unknown, pdf, picture, xml };

Kind kind_of(std::string_view b) {
    auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
    if (starts("\xFF\xD8\xFF") || starts("\x89PNG\r\n\x1A\n") || starts("GIF87a") || starts("GIF89a") ||
        (starts("RIFF") && b.substr(8, 4) == "WEBP") || starts(std::string_view("II*\0", 4)) ||
        starts(std::string_view("MM\0*", 4)) || starts("BM") || starts(std::string_view("\0\0\0\x0CjP  ", 8)))
        return Kind::picture;
    // A PDF's header may follow some bytes of junk; readers look in the first kilobyte.
    if (b.substr(0, 1024).find("%PDF-") != std::string_view::npos) return Kind::pdf;
    std::string_view x = b;
    if (x.starts_with("\xEF\xBB\xBF")) x.remove_prefix(3);
    while (!x.empty() && (x.front() == ' ' || x.front() == '\n' || x.front() == '\r' || x.front() == '\t'))
        x.remove_prefix(1);
    if (x.starts_with("<?xml") || (x.starts_with("<") && x.size() > 1 && x[1] != '!' && x[1] != '<') ||
        x.starts_with("<!DOCTYPE") || x.starts_with("<!--"))
        return Kind::xml;
    return Kind::unknown;
}

std::string not_a_receipt(std::string_view name) {
    return std::string(name) + " is not a receipt image, PDF or e-invoice";
}

ScanResult from_invoice(ScanFields fields, std::string text) {
    ScanResult r;
    r.source = ScanSource::e_invoice;
    r.confidence.expense_date = fields.expense_date ? 1 : 0;
    r.confidence.amount = fields.amount ? 1 : 0;
    r.confidence.vendor = fields.vendor ? 1 : 0;
    r.confidence.currency = fields.currency ? 1 : 0;
    r.confidence.tax = fields.tax.empty() ? 0 : 1;
    r.fields = std::move(fields);
    r.text = std::move(text);
    return r;
}

ScanResult from_text(std::string text, ScanSource source) {
    ReadFields read = read_receipt_text(text);
    ScanResult r;
    r.fields = std::move(read.fields);
    r.confidence = read.confidence;
    r.source = source;
    r.text = std::move(text);
    return r;
}

}  // namespace

std::expected<ScanResult, std::string> scan_receipt_bytes(std::string_view name, std::string_view bytes,
                                                          std::stop_token stop) {
    if (bytes.empty()) return std::unexpected("Receipt is empty: " + std::string(name));
    switch (kind_of(bytes)) {
        case Kind::unknown: return std::unexpected(not_a_receipt(name));
        case Kind::xml: {
            auto invoice = read_invoice_xml(bytes);
            if (!invoice)
                return std::unexpected("Cannot read the e-invoice " + std::string(name) + ": " + invoice.error());
            if (!*invoice) return std::unexpected(not_a_receipt(name));
            return from_invoice(std::move(**invoice), utf8_lossy(bytes));
        }
        case Kind::pdf: {
            auto pdf = read_pdf(bytes, stop);
            if (!pdf) {
                if (pdf.error().fault == PdfFault::password)
                    return std::unexpected(
                        "The PDF " + std::string(name) +
                        " is protected by a password: save a copy without the password and scan that");
                return std::unexpected("Cannot read the PDF " + std::string(name) + ": " + pdf.error().reason);
            }
            if (pdf->invoice_xml) {
                auto invoice = read_invoice_xml(*pdf->invoice_xml);
                if (invoice && *invoice) return from_invoice(std::move(**invoice), std::move(pdf->text));
            }
            if (!pdf->text.empty()) return from_text(std::move(pdf->text), ScanSource::pdf_text);
            if (!pdf->picture)
                return std::unexpected("The PDF " + std::string(name) + " has no text and no picture to read");
            auto text = pdf->picture->encoded.empty() ? ocr_pixels(pdf->picture->raw, stop)
                                                      : ocr_picture(pdf->picture->encoded, stop);
            if (!text) return std::unexpected("Cannot read the picture in " + std::string(name) + ": " + text.error());
            return from_text(utf8_lossy(*text), ScanSource::ocr);
        }
        case Kind::picture: {
            auto text = ocr_picture(bytes, stop);
            if (!text) return std::unexpected("Cannot read the picture " + std::string(name) + ": " + text.error());
            return from_text(utf8_lossy(*text), ScanSource::ocr);
        }
    }
    return std::unexpected(not_a_receipt(name));
}

std::optional<std::string> receipt_text_without_ocr(std::string_view bytes) {
    switch (kind_of(bytes)) {
        case Kind::xml: {
            auto invoice = read_invoice_xml(bytes);
            if (!invoice || !*invoice) return std::nullopt;
            return utf8_lossy(bytes);
        }
        case Kind::pdf: {
            auto pdf = read_pdf(bytes);
            if (!pdf || pdf->text.empty()) return std::nullopt;
            return std::move(pdf->text);
        }
        case Kind::unknown:
        case Kind::picture: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace expenses
