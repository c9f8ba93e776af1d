#include "services.hpp"

#include "com.hpp"
#include "platform/win/wide.hpp"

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

// Shows the save or open dialog modal to `owner` (disabled meanwhile, kept behind the dialog)
// and answers the file chosen; cancelling answers ERROR_CANCELLED, so nothing.
std::optional<std::string> chosen_path(IFileDialog* dialog, void* owner) {
    if (dialog->Show(static_cast<HWND>(owner)) != S_OK) return std::nullopt;
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
    CoTaskText path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path.get()) return std::nullopt;
    return expenses::win::narrow(path.get());
}

}  // namespace

std::expected<std::string, std::string> roaming_app_data_dir(const std::string& identifier) {
    CoTaskText folder;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, folder.put())) ||
        !folder.get() || !*folder.get())
        return std::unexpected(std::string("unknown path"));
    return expenses::join_path(expenses::win::narrow(folder.get()), identifier);
}

std::optional<std::string> WinSaveDialog::choose_save_path(const std::string& default_name,
                                                           const expenses::SaveFileType& type) {
    const ComApartment apartment;
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                  dialog.put_void())))
        return std::nullopt;
    const auto name = expenses::win::widen(type.name);
    const auto extension = expenses::win::widen(type.extension);
    if (!name || !extension) return std::nullopt;
    const std::wstring pattern = L"*." + *extension;
    const COMDLG_FILTERSPEC filter{name->c_str(), pattern.c_str()};
    if (FAILED(dialog->SetFileTypes(1, &filter))) return std::nullopt;
    // A name typed without an extension gets the filter's.
    if (FAILED(dialog->SetDefaultExtension(extension->c_str()))) return std::nullopt;
    if (const auto preset = expenses::win::widen(default_name)) dialog->SetFileName(preset->c_str());
    return chosen_path(dialog.get(), owner_);
}

std::expected<void, std::string> shell_execute(const std::string& target, const wchar_t* verb) {
    const auto wide = expenses::win::widen(target);
    if (!wide) return std::unexpected(expenses::os_error_text(ERROR_NO_UNICODE_TRANSLATION));
    // The shell's handlers may be COM objects and want an apartment.
    const ComApartment apartment;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The refusal comes back as text; the system shows no message box of its own.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = wide->c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return std::unexpected(expenses::os_error_text(static_cast<int>(::GetLastError())));
    return {};
}

std::expected<void, std::string> ShellFileViewer::open(const std::string& path) { return shell_execute(path, L"open"); }

namespace {

// The dialog keeps its last folder per client: receipts (to attach or to scan) share one,
// statements have their own, and neither takes the save dialog's.
constexpr GUID kReceiptsClient{0x6d69952c, 0x7201, 0x4035, {0x84, 0x66, 0x70, 0xa4, 0xfe, 0xe0, 0x40, 0x11}};
constexpr GUID kStatementsClient{0x9beba5ca, 0xc579, 0x4c43, {0xa8, 0xe7, 0xd7, 0x42, 0xa7, 0x33, 0x69, 0xcf}};

// The open dialog for `kind`, for one existing file or several, modal to `owner`; answers the
// files chosen, none when cancelled.
std::vector<std::string> chosen_open_paths(expenses::OpenKind kind, bool several, void* owner) {
    const ComApartment apartment;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  dialog.put_void())))
        return {};
    // The first type is the one shown; a bank's file may end in .txt or nothing at all, and a
    // receipt's in anything a scanner chose.
    const COMDLG_FILTERSPEC types[]{
        kind == expenses::OpenKind::receipt
            ? COMDLG_FILTERSPEC{L"Images and PDF", L"*.jpg;*.jpeg;*.png;*.gif;*.webp;*.tif;*.tiff;*.pdf"}
        : kind == expenses::OpenKind::scan
            ? COMDLG_FILTERSPEC{L"Receipts and e-invoices",
                                L"*.jpg;*.jpeg;*.png;*.gif;*.webp;*.tif;*.tiff;*.heic;*.heif;*.pdf;*.xml"}
            : COMDLG_FILTERSPEC{L"Statements", L"*.csv;*.ofx;*.qfx;*.qif;*.xml;*.zip;*.sta;*.940;*.mt940"},
        {L"All files", L"*.*"}};
    if (FAILED(dialog->SetFileTypes(2, types))) return {};
    // Existing files on the file system (not a library's or a virtual folder's items).
    FILEOPENDIALOGOPTIONS options = 0;
    const FILEOPENDIALOGOPTIONS wanted =
        FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | (several ? FILEOPENDIALOGOPTIONS{FOS_ALLOWMULTISELECT} : FILEOPENDIALOGOPTIONS{0});
    if (FAILED(dialog->GetOptions(&options)) || FAILED(dialog->SetOptions(options | wanted))) return {};
    // Where the dialog opens is a convenience: without it, it still works, opening where it chooses.
    const bool statement = kind == expenses::OpenKind::statement;
    dialog->SetClientGuid(statement ? kStatementsClient : kReceiptsClient);
    // Where a first dialog of the kind opens (later ones open where the last file came from):
    // receipts are mostly photos, statements come from the bank's website.
    ComPtr<IShellItem> first;
    if (SUCCEEDED(::SHCreateItemInKnownFolder(statement ? FOLDERID_Downloads : FOLDERID_Pictures, KF_FLAG_DEFAULT,
                                              nullptr, IID_IShellItem, first.put_void())))
        dialog->SetDefaultFolder(first.get());
    if (!several) {
        auto path = chosen_path(dialog.get(), owner);
        if (!path) return {};
        return {std::move(*path)};
    }
    if (dialog->Show(static_cast<HWND>(owner)) != S_OK) return {};
    ComPtr<IShellItemArray> items;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(items.put())) || FAILED(items->GetCount(&count))) return {};
    std::vector<std::string> paths;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        CoTaskText path;
        if (FAILED(items->GetItemAt(i, item.put())) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) ||
            !path.get())
            continue;
        paths.push_back(expenses::win::narrow(path.get()));
    }
    return paths;
}

}  // namespace

std::optional<std::string> WinOpenDialog::choose_open_path(expenses::OpenKind kind) {
    auto paths = chosen_open_paths(kind, false, owner_);
    if (paths.empty()) return std::nullopt;
    return std::move(paths.front());
}

std::vector<std::string> WinOpenDialog::choose_open_paths(expenses::OpenKind kind) {
    return chosen_open_paths(kind, true, owner_);
}

}  // namespace shell::win
