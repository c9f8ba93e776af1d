/*
 * Asks fontconfig which font file and face it would use for a family name.
 */
#include "fontconfig_face.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace shell::gtk {

namespace {

struct PatternFree {
    void operator()(FcPattern* p) const noexcept { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

}  // namespace

std::optional<std::string> fontconfig_face(std::string_view family) {
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    // The copy supplies the terminating null that fontconfig needs and a string_view may lack.
    const std::string name(family);
    if (!FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str())))
        return std::nullopt;
    // FcFontMatch expects a pattern that has had both substitutions, the configuration's first and
    // then the defaults.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return std::nullopt;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch) return std::nullopt;
    // The match pattern owns this string, so the result copies it before the pattern is destroyed.
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    // Without an index the file's first face is meant, as in "/fonts/a.ttf:0".
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    return std::string(reinterpret_cast<const char*>(file)) + ":" + std::to_string(index);
}

}  // namespace shell::gtk
