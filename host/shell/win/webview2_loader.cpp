#include "webview2_loader.hpp"

#include "platform/win/wide.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>

namespace shell::win {

using expenses::win::widen;

std::expected<std::wstring, std::string> local_data_dir(const std::string& identifier) {
    PWSTR folder = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::wstring base = SUCCEEDED(hr) && folder ? folder : L"";
    ::CoTaskMemFree(folder);
    const auto id = widen(identifier);
    if (base.empty() || !id) return std::unexpected(std::string("unknown path"));
    return base + L"\\" + *id;
}

// The system's words for a failed call, and its code as Windows' documentation lists it.
std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    const std::string words = expenses::win::system_message(static_cast<unsigned long>(hr));
    return words.empty() ? std::string("error ") + code : words + " (" + code + ")";
}

// Only the loader's "no runtime found" means the runtime is missing; anything else is its own fault.
std::string start_failure(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? kRuntimeMissing : "cannot start WebView2: " + hresult_text(hr);
}


}  // namespace shell::win
