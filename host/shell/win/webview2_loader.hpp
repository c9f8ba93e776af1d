#pragma once

// WebView2Loader.dll, loaded from the program's own folder so that a missing loader or runtime
// is a startup failure with its reason instead of the system's own error box; and the texts of
// a failed start.

#include "platform/platform.hpp"

#include <windows.h>

#include "WebView2.h"

#include <expected>
#include <string>

namespace shell::win {

inline constexpr const char* kRuntimeMissing =
    "the Microsoft Edge WebView2 Runtime is not installed; get the Evergreen WebView2 Runtime from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again";

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// WebView2Loader.dll from the program's own folder, and the two calls taken from it.
class Loader {
public:
    Loader() = default;
    ~Loader() {
        if (module_) ::FreeLibrary(module_);
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    std::expected<void, std::string> load() {
        module_ = ::LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
        if (!module_) return std::unexpected("cannot load WebView2Loader.dll: " + expenses::os_error_text(static_cast<int>(::GetLastError())));
        create = reinterpret_cast<CreateEnvironmentFn>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "CreateCoreWebView2EnvironmentWithOptions")));
        version = reinterpret_cast<BrowserVersionFn>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "GetAvailableCoreWebView2BrowserVersionString")));
        if (!create || !version) return std::unexpected(std::string("WebView2Loader.dll lacks the calls it should have"));
        return {};
    }

    CreateEnvironmentFn create = nullptr;
    BrowserVersionFn version = nullptr;

private:
    HMODULE module_ = nullptr;
};

// The per-user local (not roaming) application-data folder joined with the identifier: the
// web view's own data stays out of the roaming folder, which holds expenses.db alone.
std::expected<std::wstring, std::string> local_data_dir(const std::string& identifier);

// The system's words for a failed call, and its code as Windows' documentation lists it.
std::string hresult_text(HRESULT hr);

// Only the loader's "no runtime found" means the runtime is missing; anything else is its own fault.
std::string start_failure(HRESULT hr);

}  // namespace shell::win
