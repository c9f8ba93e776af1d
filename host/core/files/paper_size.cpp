#include "files/paper_size.hpp"

#include <algorithm>
#include <array>

namespace expenses {

namespace {

// Countries whose offices buy Letter paper (and the locales the C library gives Letter to).
constexpr std::array<std::string_view, 14> kLetterCountries = {"US", "CA", "MX", "PH", "CL", "CO", "CR",
                                                               "DO", "GT", "NI", "PA", "PR", "SV", "VE"};

}  // namespace

PaperSize paper_size_for_locale(std::string_view locale) {
    // language[_-]COUNTRY[.codeset][@modifier]: the country is what follows the first separator.
    locale = locale.substr(0, locale.find_first_of(".@"));
    const auto sep = locale.find_first_of("_-");
    if (sep == std::string_view::npos) return PaperSize::a4;
    std::string_view country = locale.substr(sep + 1);
    // Windows may put a script between language and country ("sr-Latn-RS"): the country is last.
    if (auto last = country.find_last_of("_-"); last != std::string_view::npos) country = country.substr(last + 1);
    std::string upper(country);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch); });
    const bool letter = std::find(kLetterCountries.begin(), kLetterCountries.end(), upper) != kLetterCountries.end();
    return letter ? PaperSize::letter : PaperSize::a4;
}

std::string paper_locale_from(const std::function<std::optional<std::string>(const char*)>& getenv) {
    for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) {
        if (auto value = getenv(name); value && !value->empty()) return *value;
    }
    return {};
}

PaperDimensions dimensions_of(PaperSize paper) {
    return paper == PaperSize::letter ? PaperDimensions{215.9, 279.4} : PaperDimensions{210.0, 297.0};
}

const char* paper_name(PaperSize paper) { return paper == PaperSize::letter ? "Letter" : "A4"; }

}  // namespace expenses
