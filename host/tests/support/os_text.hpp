#pragma once

// The text a test expects for a system error: "WORDS (os error N)". On Windows the words are
// Windows' own; Wine words its messages differently, so under Wine they are Wine's.

#include <string>

#ifdef _WIN32
#include "platform/win/wide.hpp"

#include <windows.h>
#endif

namespace test {

inline bool under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

inline std::string os_text(int code, const std::string& words) {
#ifdef _WIN32
    if (under_wine()) return expenses::win::system_message(static_cast<unsigned long>(code)) + " (os error " +
                             std::to_string(code) + ")";
#endif
    return words + " (os error " + std::to_string(code) + ")";
}

}  // namespace test
