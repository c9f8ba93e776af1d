#pragma once

// The Windows services below the window: the data folder, the save and open dialogs and the link
// opener.
// UTF-8 in and out; UTF-16 at the system's calls.

#include "platform/desktop.hpp"
#include "platform/platform.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace shell::win {

// The known folder for roaming application data joined with `identifier`, or "unknown path".
std::expected<std::string, std::string> roaming_app_data_dir(const std::string& identifier);

// The system's save-file dialog (IFileSaveDialog) for one type of file, run to completion; modal to the
// owner window once one is set.
class WinSaveDialog final : public expenses::SaveDialog {
public:
    std::optional<std::string> choose_save_path(const std::string& default_name,
                                                const expenses::SaveFileType& type) override;
    // The window (an HWND) the dialog belongs to; none by default.
    void set_owner(void* window) { owner_ = window; }

private:
    void* owner_ = nullptr;
};

// The system's open-file dialog (IFileOpenDialog) for one existing file or several, the kind's files
// shown first and all files on request; modal to the owner window once one is set.
class WinOpenDialog final : public expenses::OpenDialog {
public:
    std::optional<std::string> choose_open_path(expenses::OpenKind kind) override;
    std::vector<std::string> choose_open_paths(expenses::OpenKind kind) override;
    // The window (an HWND) the dialog belongs to; none by default.
    void set_owner(void* window) { owner_ = window; }

private:
    void* owner_ = nullptr;
};

// Hands `target` (a URL or a file's path) to the system's handler for it with ShellExecuteEx and
// `verb` (null: the handler's default), without waiting; the refusal as the system's text.
std::expected<void, std::string> shell_execute(const std::string& target, const wchar_t* verb);

// Hands the text to the system's default handler (ShellExecuteEx): no program named, no command
// line built from it, no waiting for what it starts.
class ShellUrlOpener final : public expenses::UrlOpener {
public:
    std::expected<void, std::string> open_url(const std::string& url) override;
};

// Opens a file in the program the system has for its kind (ShellExecuteEx, "open"), without waiting.
class ShellFileViewer final : public expenses::FileViewer {
public:
    std::expected<void, std::string> open(const std::string& path) override;
};

}  // namespace shell::win
