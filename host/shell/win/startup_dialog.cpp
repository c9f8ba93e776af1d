// The dialogs of a failed start, for a person who started the program from its icon and has no
// standard error to read. No window of the program is up by then.

#include "shell.hpp"
#include "platform/win/wide.hpp"

#include <windows.h>
#include <commctrl.h>

namespace shell {

namespace {

constexpr wchar_t kTitle[] = L"Parvella Expenses";

std::wstring wide_or(const std::string& text, const wchar_t* fallback) {
    auto wide = expenses::win::widen(text);
    return wide ? *wide : std::wstring(fallback);
}

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect is in Common Controls 6 only, which the program's manifest asks for; looked
// up, not linked, so that a program without that manifest still starts (and asks with a plain box).
TaskDialogIndirectFn task_dialog() {
    HMODULE comctl = ::LoadLibraryW(L"comctl32.dll");
    return comctl ? reinterpret_cast<TaskDialogIndirectFn>(
                        reinterpret_cast<void*>(::GetProcAddress(comctl, "TaskDialogIndirect")))
                  : nullptr;
}

}  // namespace

void show_startup_failure(const std::string& message) {
    const std::wstring text = wide_or(message, L"Parvella Expenses could not start.");
    ::MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR);
}

bool offer_restore(const std::string& message, const std::string& when) {
    constexpr int kRestore = 100;
    constexpr int kQuit = 101;
    const std::wstring text = wide_or(message, L"Parvella Expenses could not start.");
    const std::wstring restore = wide_or("Restore the backup of " + when, L"Restore the backup");
    if (const auto show = task_dialog()) {
        const TASKDIALOG_BUTTON buttons[] = {{kRestore, restore.c_str()}, {kQuit, L"Quit"}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        config.pszWindowTitle = kTitle;
        config.pszMainIcon = TD_ERROR_ICON;
        config.pszContent = text.c_str();
        config.cButtons = 2;
        config.pButtons = buttons;
        config.nDefaultButton = kRestore;
        int pressed = 0;
        if (SUCCEEDED(show(&config, &pressed, nullptr, nullptr))) return pressed == kRestore;
    }
    // Without Common Controls 6: Yes and No, their meaning said in the text.
    const std::wstring asked = text + L"\n\nYes: " + restore + L".\nNo: Quit.";
    return ::MessageBoxW(nullptr, asked.c_str(), kTitle, MB_YESNO | MB_ICONERROR | MB_DEFBUTTON1) == IDYES;
}

}  // namespace shell
