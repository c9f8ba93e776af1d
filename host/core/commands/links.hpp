#pragma once

// Handing a web, mail or phone address to the system's default handler.

#include "commands/dispatch.hpp"
#include "platform/desktop.hpp"

#include <array>
#include <string>
#include <string_view>

namespace expenses {

// The schemes of the addresses for a browser, a mail program or a phone: the links that leave
// the window, whether the page asks (open_url) or the user opens one in a new window.
inline constexpr std::array<std::string_view, 4> kOpenableSchemes{"http", "https", "mailto", "tel"};

// Whether `url`'s scheme, in any case, is one of kOpenableSchemes.
bool openable_scheme(std::string_view url);

// The handlers, named as their commands.
namespace commands {

// Opens `url` with `opener` when its scheme is openable; answers null once the system took it.
CommandResult open_url(UrlOpener* opener, const std::string& url);

}  // namespace commands

}  // namespace expenses
