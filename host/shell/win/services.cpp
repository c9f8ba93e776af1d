#include "services.hpp"

#include "com.hpp"
#include "wide.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace shell::win {

namespace {

// Frees what the shell allocated with CoTaskMemAlloc.
class CoTaskText {
public:
    CoTaskText() = default;
    ~CoTaskText() { ::CoTaskMemFree(p_); }
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    PWSTR* put() { return &p_; }
    PWSTR get() const { return p_; }

private:
    PWSTR p_ = nullptr;
};

}  // namespace

std::expected<std::string, std::string> roaming_app_data_dir(const std::string& identifier) {
    CoTaskText folder;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, folder.put())) ||
        !folder.get() || !*folder.get())
        return std::unexpected(std::string("unknown path"));
    return expenses::join_path(expenses::win::narrow(folder.get()), identifier);
}

std::optional<std::string> WinSaveDialog::choose_save_path(const std::string& default_name) {
    const ComApartment apartment;
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                  dialog.put_void())))
        return std::nullopt;
    const COMDLG_FILTERSPEC csv{L"CSV", L"*.csv"};
    if (FAILED(dialog->SetFileTypes(1, &csv))) return std::nullopt;
    if (const auto name = expenses::win::widen(default_name)) dialog->SetFileName(name->c_str());
    // No owner: modal to the thread, run to completion; cancelling answers ERROR_CANCELLED.
    if (dialog->Show(nullptr) != S_OK) return std::nullopt;
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
    CoTaskText path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path.get()) return std::nullopt;
    return expenses::win::narrow(path.get());
}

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
