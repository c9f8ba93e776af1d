// The link opener on its own: tests of the window put a recording one in its place at link time.
#include "services.hpp"

#include "com.hpp"
#include "wide.hpp"

#include <windows.h>

#include <shellapi.h>

namespace shell::win {

std::expected<void, std::string> ShellUrlOpener::open_url(const std::string& url) {
    const auto wide = expenses::win::widen(url);
    if (!wide) return std::unexpected(expenses::os_error_text(ERROR_NO_UNICODE_TRANSLATION));
    // The shell's handlers may be COM objects and want an apartment.
    const ComApartment apartment;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The refusal comes back as text; the system shows no message box of its own.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpFile = wide->c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return std::unexpected(expenses::os_error_text(static_cast<int>(::GetLastError())));
    return {};
}

}  // namespace shell::win
