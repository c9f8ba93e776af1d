#include "page_fonts.hpp"

namespace shell {

std::optional<std::string> generic_font_style(const FontFace& face_of) {
    const std::optional<std::string> generic = face_of(kPageGenericFont);
    if (!generic) return std::nullopt;
    for (std::string_view family : kPageNamedFonts)
        if (face_of(family) != generic) return std::nullopt;
    // Important: an injected sheet's order among the page's own is not defined.
    return "body{font-family:" + std::string(kPageGenericFont) + " !important}";
}

}  // namespace shell
