#pragma once

// Which paper a printed report is laid out for: Letter where the system's locale is in one of the
// countries that use it, A4 everywhere else (and when the locale names no country).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace expenses {

enum class PaperSize { a4, letter };

struct PaperDimensions {
    double width_mm;
    double height_mm;
};

// The paper of a locale name as POSIX ("en_US.UTF-8", "es_MX@euro") or Windows ("en-US") writes
// it; "C", "POSIX", "" and names without a country are A4.
PaperSize paper_size_for_locale(std::string_view locale);

// The locale that decides the paper on POSIX: LC_ALL, else LC_PAPER, else LANG (the first that is
// set and not empty), read through `getenv`.
std::string paper_locale_from(const std::function<std::optional<std::string>(const char*)>& getenv);

PaperDimensions dimensions_of(PaperSize paper);
// "A4" or "Letter".
const char* paper_name(PaperSize paper);

}  // namespace expenses
