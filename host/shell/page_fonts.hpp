#pragma once

// The page's body font stack names the system fonts of other platforms before the generic
// family. Where none of them is installed (most Linux desktops), WebKitGTK asks fontconfig for
// each of them at every size and weight the page uses before it falls back, which kept the first
// picture waiting about 60 ms here (bench/launch-bench.js). When each of them would be drawn
// with the very face the generic family gives, the window declares the generic family for the
// body itself: the same picture, sooner. Anywhere one of them resolves to another face, the
// page's own stack stands.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// As the page's style sheet has them, in order: the named families, then the generic one.
inline constexpr std::array<std::string_view, 3> kPageNamedFonts = {"-apple-system", "BlinkMacSystemFont", "Segoe UI"};
inline constexpr std::string_view kPageGenericFont = "sans-serif";

// The face a family resolves to (its file and index, say); nothing when it cannot be told.
using FontFace = std::function<std::optional<std::string>(std::string_view family)>;

// The style sheet that declares the generic family for the body, when every named family
// resolves to the generic family's face; nothing otherwise.
std::optional<std::string> generic_font_style(const FontFace& face_of);

}  // namespace shell
