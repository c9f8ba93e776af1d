/*
 * Sorts a receipt's bytes by kind and turns them into a ScanResult along one of two paths. Invoice
 * XML goes through from_invoice, which sets the confidences itself; a PDF's text layer and OCR
 * output go through from_text, which takes fields and confidences from read_receipt_text. A PDF
 * tries its attached invoice first, then its text, then its picture, so OCR runs only when nothing
 * cheaper answers. receipt_text_without_ocr picks its text by the same kinds, so a change to the
 * text a scan returns has to be made there too.
 */
#include "scan/scan.hpp"

#include "scan/invoice_xml.hpp"
#include "scan/ocr.hpp"
#include "scan/pdf_file.hpp"
#include "scan/receipt_kind.hpp"
#include "scan/receipt_text.hpp"
#include "text/utf8.hpp"
#include "text/xml_reader.hpp"

namespace expenses {

namespace {

ScanResult from_invoice(ScanFields fields, std::string text) {
    ScanResult r;
    r.source = ScanSource::e_invoice;
    // These read `fields`, so they must stay ahead of the move below. An invoice with an amount
    // but no tax lines gets 1 for amount and 0 for tax, with nothing in between.
    r.confidence.expense_date = fields.expense_date ? 1 : 0;
    r.confidence.amount = fields.amount ? 1 : 0;
    r.confidence.vendor = fields.vendor ? 1 : 0;
    r.confidence.currency = fields.currency ? 1 : 0;
    r.confidence.tax = fields.tax.empty() ? 0 : 1;
    r.fields = std::move(fields);
    r.text = std::move(text);
    return r;
}

// An e-invoice's words: the text of its elements, one per line, without the markup, which names
// nothing of the purchase and would let a search for "cbc" or "Invoice" find every e-invoice.
std::string invoice_text(std::string_view bytes) {
    auto root = read_xml(bytes);
    // XML that read_xml cannot parse keeps its whole text, markup included, rather than none.
    if (!root) return utf8_lossy(bytes);
    std::string out;
    // A lambda cannot name itself, so it is handed itself as `self`. A node's own text comes
    // before its children's, and empty nodes add no line.
    const auto walk = [&out](const auto& self, const XmlNode& node) -> void {
        if (!node.text.empty()) out.append(node.text).push_back('\n');
        for (const XmlNode& child : node.children) self(self, child);
    };
    walk(walk, *root);
    return out;
}

ScanResult from_text(std::string text, ScanSource source) {
    // Read before `text` is moved into the result.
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
    if (auto refusal = receipt_kind_refusal(name, bytes)) return std::unexpected(std::move(*refusal));
    switch (receipt_kind(bytes)) {
        case ReceiptKind::unknown: return std::unexpected(not_a_receipt(name));
        case ReceiptKind::xml: {
            auto invoice = read_invoice_xml(bytes);
            // Two levels of failure: an error means the XML could not be read, an empty optional
            // that it holds no e-invoice.
            if (!invoice)
                return std::unexpected("Cannot read the e-invoice " + std::string(name) + ": " + invoice.error());
            if (!*invoice) return std::unexpected(not_a_receipt(name));
            return from_invoice(std::move(**invoice), invoice_text(bytes));
        }
        case ReceiptKind::pdf: {
            auto pdf = read_pdf(bytes, stop);
            if (!pdf) {
                if (pdf.error().fault == PdfFault::password)
                    return std::unexpected(
                        "The PDF " + std::string(name) +
                        " is protected by a password: save a copy without the password and scan that");
                return std::unexpected("Cannot read the PDF " + std::string(name) + ": " + pdf.error().reason);
            }
            // A bad attachment does not fail the scan: the PDF is then read like one without an
            // invoice.
            if (pdf->invoice_xml) {
                auto invoice = read_invoice_xml(*pdf->invoice_xml);
                if (invoice && *invoice) return from_invoice(std::move(**invoice), std::move(pdf->text));
            }
            if (!pdf->text.empty()) return from_text(std::move(pdf->text), ScanSource::pdf_text);
            if (!pdf->picture)
                return std::unexpected("The PDF " + std::string(name) + " has no text and no picture to read");
            // An empty `encoded` means the picture came as raw pixels.
            auto text = pdf->picture->encoded.empty() ? ocr_pixels(pdf->picture->raw, stop)
                                                      : ocr_picture(pdf->picture->encoded, stop);
            if (!text) return std::unexpected("Cannot read the picture in " + std::string(name) + ": " + text.error());
            return from_text(utf8_lossy(*text), ScanSource::ocr);
        }
        case ReceiptKind::picture: {
            auto text = ocr_picture(bytes, stop);
            if (!text) return std::unexpected("Cannot read the picture " + std::string(name) + ": " + text.error());
            return from_text(utf8_lossy(*text), ScanSource::ocr);
        }
    }
    // Every case above returns, so only a kind without a case gets here.
    return std::unexpected(not_a_receipt(name));
}

std::optional<std::string> receipt_text_without_ocr(std::string_view bytes) {
    switch (receipt_kind(bytes)) {
        case ReceiptKind::xml: {
            auto invoice = read_invoice_xml(bytes);
            if (!invoice || !*invoice) return std::nullopt;
            return invoice_text(bytes);
        }
        case ReceiptKind::pdf: {
            auto pdf = read_pdf(bytes);
            // A PDF with only a picture gives nothing here, where the scan would go on to OCR.
            if (!pdf || pdf->text.empty()) return std::nullopt;
            return std::move(pdf->text);
        }
        case ReceiptKind::unknown:
        case ReceiptKind::picture: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace expenses
