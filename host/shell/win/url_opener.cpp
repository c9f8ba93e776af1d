// The link opener on its own: tests of the window put a recording one in its place at link time.
#include "services.hpp"

#include "com.hpp"
#include "platform/win/wide.hpp"

#include <windows.h>

#include <shellapi.h>

namespace shell::win {

std::expected<void, std::string> ShellUrlOpener::open_url(const std::string& url) {
    return shell_execute(url, nullptr);
}

}  // namespace shell::win
