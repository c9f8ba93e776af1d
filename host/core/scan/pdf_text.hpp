#pragma once

// The text a PDF page shows, read from its content streams: the text operators (Tj, TJ, ', ")
// placed by the text and graphics matrices, the fonts' ToUnicode maps where they have one, else
// their simple encoding (WinAnsi, with /Differences). Runs are laid out again by position, line
// by line from the top, which is how receipts and invoices printed by software read.

#include "scan/qpdf.hpp"

#include <cstddef>
#include <string>

namespace expenses {

// The most content a page may decode to before the rest is left unread (a page of a receipt
// is a few kilobytes; a compressed bomb is not followed).
inline constexpr std::size_t kMaxContentBytes = 16u * 1024 * 1024;

// The page's text, lines separated by "\n". Throws what QPDF throws for a damaged page.
std::string page_text(QPDF& pdf, QPDFPageObjectHelper& page);

// A stream's decoded bytes, at most `limit` of them; throws std::length_error past it.
std::string stream_bytes(QPDFObjectHandle stream, std::size_t limit);

}  // namespace expenses
