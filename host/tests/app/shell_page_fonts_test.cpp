// When the window declares the generic family for the page's body: only when every family the
// page names before it would be drawn with the generic family's face.
#include "page_fonts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Gives generic_font_style() made-up tables from family name to font face, so the fonts installed
// on the machine play no part, and expects either this exact rule or no rule at all. A second test
// joins kPageNamedFonts and kPageGenericFont into a font-family declaration and compares it with
// the page's style sheet, so that the list in the code and the page cannot drift apart unnoticed.
const std::string kDeclared = "body{font-family:sans-serif !important}";

TEST(ShellPageFonts, DeclaredOnlyWhenEveryNamedFamilyGivesTheGenericFace) {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:0";
    // A face is written as a font file path, a colon and an index. The row with DejaVuSans.ttf:1
    // differs from the generic face in that index alone, so comparing only the paths would wrongly
    // declare the rule.
    const struct {
        const char* name;
        std::map<std::string, std::optional<std::string>> faces;
        std::optional<std::string> want;
    } cases[] = {
        {"none installed: all fall back to the generic face",
         {{"sans-serif", dejavu}, {"-apple-system", dejavu}, {"BlinkMacSystemFont", dejavu}, {"Segoe UI", dejavu}},
         kDeclared},
        {"Segoe UI installed",
         {{"sans-serif", dejavu}, {"-apple-system", dejavu}, {"BlinkMacSystemFont", dejavu},
          {"Segoe UI", "/usr/share/fonts/segoeui.ttf:0"}},
         std::nullopt},
        {"the first named family aliased to another face",
         {{"sans-serif", dejavu}, {"-apple-system", "/x/Inter.ttf:0"}, {"BlinkMacSystemFont", dejavu},
          {"Segoe UI", dejavu}},
         std::nullopt},
        {"another face of the same file",
         {{"sans-serif", dejavu}, {"-apple-system", dejavu}, {"BlinkMacSystemFont", dejavu},
          {"Segoe UI", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:1"}},
         std::nullopt},
        {"no face for the generic family", {}, std::nullopt},
        {"no face for a named family",
         {{"sans-serif", dejavu}, {"-apple-system", dejavu}, {"Segoe UI", dejavu}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A family absent from the row's table yields nullopt, which is how the last two rows
        // express "no face".
        const auto face_of = [&c](std::string_view family) -> std::optional<std::string> {
            const auto it = c.faces.find(std::string(family));
            return it == c.faces.end() ? std::nullopt : it->second;
        };
        EXPECT_EQ(shell::generic_font_style(face_of), c.want);
    }
}

// The families checked are the page's own, in its order.
TEST(ShellPageFonts, TheFamiliesAreThoseOfThePagesBody) {
    std::ifstream in(EXPENSES_PAGE_DIR "/styles.css");
    std::stringstream css;
    css << in.rdbuf();
    const std::string text = css.str();
    const auto body = text.find("body {");
    ASSERT_NE(body, std::string::npos);
    // The search starts at the body rule, so a font-family set earlier in the sheet is not picked
    // up.
    const auto start = text.find("font-family:", body);
    ASSERT_NE(start, std::string::npos);
    const auto end = text.find(';', start);
    std::string stack;
    for (std::string_view family : shell::kPageNamedFonts) {
        // A name with a space is quoted as in the sheet: Segoe UI becomes 'Segoe UI', while
        // -apple-system stays bare.
        const bool quoted = family.find(' ') != std::string_view::npos;
        stack += (quoted ? "'" + std::string(family) + "'" : std::string(family)) + ", ";
    }
    stack += shell::kPageGenericFont;
    EXPECT_EQ(text.substr(start, end - start), "font-family: " + stack);
}

}  // namespace
