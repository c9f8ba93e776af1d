#pragma once

#include <windows.h>

namespace shell::win {

// The per-monitor DPI calls of Windows 10 1607 and later, looked up so the program still starts
// on older systems (which scale the window themselves).
class DpiCalls {
public:
    DpiCalls() {
        if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
            for_window_ = reinterpret_cast<ForWindowFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
            adjust_ = reinterpret_cast<AdjustFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "AdjustWindowRectExForDpi")));
        }
    }
    UINT dpi(HWND window) const {
        const UINT got = for_window_ && window ? for_window_(window) : 0;
        return got ? got : USER_DEFAULT_SCREEN_DPI;
    }
    // Window size for a client area of width x height logical pixels at `dpi`.
    SIZE outer_size(double width, double height, DWORD style, UINT dpi) const {
        RECT r{0, 0, ::MulDiv(static_cast<int>(width), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
               ::MulDiv(static_cast<int>(height), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
        if (adjust_)
            adjust_(&r, style, FALSE, 0, dpi);
        else
            ::AdjustWindowRectEx(&r, style, FALSE, 0);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

private:
    using ForWindowFn = UINT(WINAPI*)(HWND);
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    ForWindowFn for_window_ = nullptr;
    AdjustFn adjust_ = nullptr;
};

}  // namespace shell::win
