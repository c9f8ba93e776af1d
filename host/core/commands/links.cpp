#include "commands/links.hpp"

#include "try.hpp"

#include <algorithm>

namespace expenses {

// Only addresses for a browser, a mail program or a phone are handed on: the system's default
// handler would just as willingly start a program named by any other text ("calc", a script).
bool openable_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return std::ranges::find(kOpenableSchemes, scheme) != kOpenableSchemes.end();
}

CommandResult commands::open_url(UrlOpener* opener, const std::string& url) {
    if (!openable_scheme(url)) return std::unexpected("Not allowed to open url " + url);
    if (!opener) return std::unexpected(std::string("no handler is available to open links"));
    TRY_VOID(opener->open_url(url));
    return "null";
}

}  // namespace expenses
