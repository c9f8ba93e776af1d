#pragma once

// Handing a web, mail or phone address to the system's default handler.

#include "commands/dispatch.hpp"
#include "platform/desktop.hpp"

#include <string>
#include <string_view>

namespace expenses {

// Whether `url` is an address for a browser, a mail program or a phone (http, https, mailto,
// tel, in any case).
bool openable_scheme(std::string_view url);

// Opens `url` with `opener` when its scheme is openable; answers null once the system took it.
CommandResult open_url(UrlOpener* opener, const std::string& url);

}  // namespace expenses
