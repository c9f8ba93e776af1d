/*
 * Converts text between UTF-8 and UTF-16 and fetches Windows error messages as UTF-8. Both
 * conversions call Windows twice, first to measure and then to fill a string of exactly that size.
 */
#include "platform/win/wide.hpp"

#include <windows.h>

namespace expenses::win {

std::optional<std::wstring> widen(std::string_view text) {
    // Windows reports a length of 0 as an error, so empty text is answered here and is not
    // mistaken for invalid UTF-8.
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string system_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own memory, hence the cast;
    // LocalFree must release it once narrow has copied the text. IGNORE_INSERTS leaves marks such
    // as %1 alone, as no arguments are given.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || !buffer) return {};
    std::wstring_view text(buffer, n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
    std::string out = narrow(text);
    ::LocalFree(buffer);
    return out;
}

}  // namespace expenses::win
