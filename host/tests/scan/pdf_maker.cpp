/*
 * Builds a PDF in memory from a plan and returns its bytes. One font object is made first and
 * shared by the text pages; each page then shows either the plan's image or its lines, so a plan
 * with an image leaves its lines out. An attachment and encryption are added after the pages, and
 * the writer serializes everything at the end. Text goes through a helper that turns UTF-8 into
 * the codes the chosen font expects.
 */
#include "pdf_maker.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>

namespace test {

namespace {

// A string's characters as the font's codes: one Latin-1 byte, or two bytes (the code point)
// in hex for the composite font.
std::string shown(const std::string& utf8, bool composite) {
    std::string latin1;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Handles two-byte sequences only, so the text must stay at or below U+00FF. For é, C3 A9,
        // the low bits give 0xC0 | 0x29 = 0xE9.
        if (c >= 0xC0 && i + 1 < utf8.size()) {
            latin1.push_back(static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
        } else {
            latin1.push_back(static_cast<char>(c));
        }
    }
    // A hex string needs no escaping of parentheses or backslashes. "A" becomes <41>, or <0041>
    // for the composite font.
    std::string out = "<";
    char hex[8];
    for (unsigned char c : latin1) {
        std::snprintf(hex, sizeof hex, composite ? "%04X" : "%02X", c);
        out += hex;
    }
    return out + ">";
}

// Codes 0x0020..0x00FF to the same code points.
constexpr const char* kToUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "1 beginbfrange <0020> <00FF> <0020> endbfrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

}  // namespace

std::string make_pdf(const PdfPlan& plan) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font;
    if (plan.composite_font) {
        QPDFObjectHandle cid = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Receipt /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /DW 600 >>"));
        font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /Receipt /Encoding /Identity-H >>");
        font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
        // Identity-H makes each two-byte code a glyph number, not a character, so a reader needs
        // this map to get the text back.
        font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, kToUnicode));
    } else {
        // WinAnsi covers the Latin-1 letters; the Differences entry names code 128 as the euro
        // sign, which the text reaches as U+0080.
        font = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
            "/BaseEncoding /WinAnsiEncoding /Differences [128 /Euro] >> >>");
    }
    // Made indirect so that pages refer to one font object instead of each holding a copy.
    font = pdf.makeIndirectObject(font);
    QPDFPageDocumentHelper pages(pdf);
    for (int p = 0; p < plan.pages; ++p) {
        std::string content;
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        if (plan.image) {
            const PdfImage& picture = *plan.image;
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
            image.replaceDict(
                QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent " +
                                        std::to_string(picture.bits) + " /Width " + std::to_string(picture.width) +
                                        " /Height " + std::to_string(picture.height) + " " + picture.extra + " >>"));
            // Both are PDF syntax, parsed here, so a plan without parameters has to spell that as
            // a PDF object such as null.
            QPDFObjectHandle filter = QPDFObjectHandle::parse(picture.filter);
            QPDFObjectHandle parms = QPDFObjectHandle::parse(picture.decode_parms);
            std::string bytes = picture.bytes;
            if (picture.deflated) {
                std::string deflated;
                Pl_String sink("deflated", nullptr, deflated);
                Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
                flate.writeString(bytes);
                // Flushes what the compressor still holds; the bytes are complete only after this.
                flate.finish();
                bytes = deflated;
                // Readers undo filters in array order, so the deflate applied last comes first.
                // The null below keeps the parameters aligned: it belongs to FlateDecode, and the
                // picture's own stay with its filter.
                filter = QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/FlateDecode"), filter});
                parms = QPDFObjectHandle::newArray({QPDFObjectHandle::newNull(), parms});
            }
            image.replaceStreamData(bytes, filter, parms);
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Im0", image);
            resources.replaceKey("/XObject", xobjects);
            // An image fills a one by one unit square, so the matrix stretches it over the whole
            // 595 by 842 page, whatever its proportions.
            content = "q 595 0 0 842 0 0 cm /Im0 Do Q\n";
        } else {
            QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
            fonts.replaceKey("/F1", font);
            resources.replaceKey("/Font", fonts);
            // Lines placed from the top, each word of a line shown where it stands, labels and
            // amounts as separate runs as invoice programs write them.
            content = "BT /F1 11 Tf\n";
            // Baselines step down by 16 from 800: the third line sits at 768. Every page repeats
            // the same lines.
            int y = 800;
            for (const std::string& line : plan.lines) {
                // The first double space splits a line: "Total  3.20 EUR" puts "Total" at x 50 and
                // "3.20 EUR" at x 400. Without one, substr takes the whole line as the label. Text
                // must follow the gap, since substr throws when only spaces remain.
                const auto gap = line.find("  ");
                const std::string label = line.substr(0, gap);
                content += "1 0 0 1 50 " + std::to_string(y) + " Tm " + shown(label, plan.composite_font) + " Tj\n";
                if (gap != std::string::npos)
                    content += "1 0 0 1 400 " + std::to_string(y) + " Tm " +
                               shown(line.substr(line.find_first_not_of(' ', gap)), plan.composite_font) + " Tj\n";
                y -= 16;
            }
            content += "ET\n";
        }
        QPDFObjectHandle page =
            pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        // False appends the page at the end, keeping the loop's order.
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    if (plan.attachment) {
        QPDFEmbeddedFileDocumentHelper files(pdf);
        auto stream = QPDFEFStreamObjectHelper::createEFStream(pdf, plan.attachment->second);
        stream.setSubtype("text/xml");
        // The same name serves as the key in the embedded files table and as the file name in the
        // specification.
        files.replaceEmbeddedFile(plan.attachment->first,
                                  QPDFFileSpecObjectHelper::createFileSpec(pdf, plan.attachment->first, stream));
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);  // each stream as it was given
    // Has to come before write(), which encrypts as it serializes. The owner password is fixed,
    // and the permissions are all granted.
    if (plan.user_password)
        writer.setR6EncryptionParameters(plan.user_password->c_str(), "owner", true, true, true, true, true, true,
                                         qpdf_r3p_full, true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // Built with an explicit size because PDF streams can hold zero bytes.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace test
