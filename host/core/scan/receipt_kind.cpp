/*
 * Sorts a file by its leading bytes into picture, PDF, XML or unknown, testing in that order so
 * the first match wins; the refusal text is built on that result.
 */
#include "scan/receipt_kind.hpp"

#include "files/media_type.hpp"

namespace expenses {

ReceiptKind receipt_kind(std::string_view b) {
    // substr shortens its length at the end of the data, so a file shorter than the signature
    // compares unequal.
    auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
    if (starts("\xFF\xD8\xFF") || starts("\x89PNG\r\n\x1A\n") || starts("GIF87a") || starts("GIF89a") ||
        (starts("RIFF") && b.substr(8, 4) == "WEBP") || starts(std::string_view("II*\0", 4)) ||
        starts(std::string_view("MM\0*", 4)) || starts("BM") || starts(std::string_view("\0\0\0\x0CjP  ", 8)) ||
        !heif_media_type(b).empty())
        return ReceiptKind::picture;
    // A PDF's header may follow some bytes of junk; readers look in the first kilobyte.
    if (b.substr(0, 1024).find("%PDF-") != std::string_view::npos) return ReceiptKind::pdf;
    std::string_view x = b;
    if (x.starts_with("\xEF\xBB\xBF")) x.remove_prefix(3);
    while (!x.empty() && (x.front() == ' ' || x.front() == '\n' || x.front() == '\r' || x.front() == '\t'))
        x.remove_prefix(1);
    // A root element without a declaration counts, so "<Invoice" passes, and so does "<html"; a
    // lone "<" or "<<" does not.
    if (x.starts_with("<?xml") || (x.starts_with("<") && x.size() > 1 && x[1] != '!' && x[1] != '<') ||
        x.starts_with("<!DOCTYPE") || x.starts_with("<!--"))
        return ReceiptKind::xml;
    return ReceiptKind::unknown;
}

std::string not_a_receipt(std::string_view name) {
    return std::string(name) + " is not a receipt image, PDF or e-invoice";
}

std::optional<std::string> receipt_kind_refusal(std::string_view name, std::string_view bytes) {
    // Tested first because empty bytes would also come out as unknown and get the other message.
    if (bytes.empty()) return "Receipt is empty: " + std::string(name);
    if (receipt_kind(bytes) == ReceiptKind::unknown) return not_a_receipt(name);
    return std::nullopt;
}

}  // namespace expenses
