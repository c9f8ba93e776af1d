/*
 * Gives the program its operating system services on Windows: file writes and renames, folders,
 * locale names, arguments and standard streams. Paths come in as UTF-8 and are widened to UTF-16
 * first, so one that is not valid UTF-8 never reaches a file call. Where a function returns an
 * expected, a Windows error code travels back as text, built by fail or fail_last through
 * os_error_text. Nothing is remembered here between calls.
 */
#include "platform/platform.hpp"

#include "files/temp_file.hpp"
#include "platform/win/wide.hpp"
#include "try.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace expenses {

// The cast back to DWORD undoes the one in fail, so codes with the top bit set print as unsigned
// numbers. Code 5 ends in "(os error 5)".
std::string os_error_text(int code) {
    const auto error = static_cast<DWORD>(code);
    std::string text = win::system_message(error);
    if (text.empty()) text = "Unknown error";
    return text + " (os error " + std::to_string(error) + ")";
}

namespace {

// Converts to whichever expected type the caller returns, as long as its error is a string.
std::unexpected<std::string> fail(DWORD code) { return std::unexpected(os_error_text(static_cast<int>(code))); }
// Call it straight after the failed Windows call: a later call may overwrite the thread's last
// error.
std::unexpected<std::string> fail_last() { return fail(::GetLastError()); }

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// `data` into the new, empty file at `path`, flushed to the disk.
std::expected<void, std::string> fill_new_file(const std::wstring& path, std::string_view data) {
    // OPEN_EXISTING neither creates nor empties the file, so it must already be there with no
    // content. Share mode 0 keeps others from opening it while it is written.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_last();
    // The lambda lets each early return still reach CloseHandle below, with the error text already
    // taken before closing can change the last error.
    auto written = [&]() -> std::expected<void, std::string> {
        std::size_t done = 0;
        while (done < data.size()) {
            // WriteFile takes a 32-bit count, so at most 1 GiB goes at a time: 2.5 GiB takes
            // pieces of 1, 1 and 0.5 GiB. The loop advances by what was really written, so a short
            // write is continued.
            const std::size_t chunk = std::min<std::size_t>(data.size() - done, 1u << 30);
            DWORD wrote = 0;
            if (!::WriteFile(h, data.data() + done, static_cast<DWORD>(chunk), &wrote, nullptr)) return fail_last();
            done += wrote;
        }
        // Space may only be claimed on flush: a full disk must fail here, not after the rename.
        if (!::FlushFileBuffers(h)) return fail_last();
        return {};
    }();
    // A failed close is reported only when the write succeeded; otherwise the earlier error is the
    // one returned.
    if (!::CloseHandle(h) && written) return fail_last();
    return written;
}

}  // namespace

// Scans back from the end to the last separator or drive colon. "C:\dir\a.txt" gives 7 and
// "C:a.txt" gives 2; a bare name gives 0, and a path ending in a separator gives its full length,
// an empty name.
std::size_t file_name_start(std::string_view path) {
    std::size_t cut = path.size();
    while (cut > 0 && path[cut - 1] != '\\' && path[cut - 1] != '/' && path[cut - 1] != ':') --cut;
    return cut;
}

// The data goes to a temporary file beside the target, is flushed, and only then renamed over it,
// so a failed write leaves the old content in place. The read-only check comes before the
// temporary file is made.
std::expected<void, std::string> write_file_replacing(const std::string& path, std::string_view data) {
    const auto wide = win::widen(path);
    if (!wide) return fail(ERROR_NO_UNICODE_TRANSLATION);

    // A read-only file stays refused, as an overwrite would be: the rename alone would replace it.
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED);

    TRY(temp, TempFile::beside(path));
    const auto wide_temp = win::widen(temp->path());
    if (!wide_temp) return fail(ERROR_NO_UNICODE_TRANSLATION);
    TRY_VOID(fill_new_file(*wide_temp, data));
    // One rename over the target; a folder or a read-only file there refuses it, untouched.
    return temp->commit(path);
}

namespace {

// Tries the folder itself first and climbs only when its parent is missing. For "C:\a\b" with
// neither folder there, it fails, calls itself for "C:\a", then tries "C:\a\b" again.
std::expected<void, std::string> create_folders_wide(const std::wstring& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    DWORD error = ::GetLastError();
    // An existing folder counts as success; a file of that name does not, and keeps the "already
    // exists" error.
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        return fail(error);
    }
    if (error != ERROR_PATH_NOT_FOUND) return fail(error);
    // Make the parent first; a root ("C:\", "\\server\share") has none to make.
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    while (end > 0 && !is_separator(path[end - 1])) --end;
    while (end > 0 && is_separator(path[end - 1])) --end;
    // Nothing is left to create above a relative name or a drive: "C:\a" is cut down to "C:",
    // which stops the recursion.
    if (end == 0 || path[end - 1] == L':') return fail(error);
    if (auto parent = create_folders_wide(path.substr(0, end)); !parent) return parent;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    error = ::GetLastError();
    // Something else made the name between the two attempts. The new call settles whether it is a
    // folder or a file.
    if (error == ERROR_ALREADY_EXISTS) return create_folders_wide(path);
    return fail(error);
}

}  // namespace

std::expected<void, std::string> create_folders(const std::string& path) {
    const auto wide = win::widen(path);
    if (!wide) return fail(ERROR_NO_UNICODE_TRANSLATION);
    std::wstring trimmed = *wide;
    // Trailing separators go, so "C:\a\\" becomes "C:\a". The one after a drive colon stays,
    // because "C:" alone means the current folder of that drive, not its root.
    while (trimmed.size() > 1 && is_separator(trimmed.back()) && trimmed[trimmed.size() - 2] != L':')
        trimmed.pop_back();
    return create_folders_wide(trimmed);
}

// Adds a backslash only when the folder does not already end in either kind of separator: "C:/a/"
// and "b" give "C:/a/b".
std::string join_path(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) out.push_back('\\');
    out.append(name);
    return out;
}

std::string paper_locale() {
    // The user's regional format ("en-US"), which is what Windows itself lays pages out by.
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) return {};
    return win::narrow(name);
}

// The language of the Windows interface, which can differ from the regional format paper_locale
// reads. Empty when Windows gives no name for it.
std::string language_locale() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0)
        return {};
    return win::narrow(name);
}

// Does nothing on Windows.
void ocr_on_one_thread() {}

std::string ocr_data_folder() {
    // The program's own path, however long (the first call's buffer may be too short for it).
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "tessdata";
        // A result as long as the buffer means the path was cut off, so only a shorter one is
        // accepted. Otherwise the buffer doubles, from 260 characters to 520 and so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::string program = win::narrow(path);
    // Cutting the UTF-8 text at a byte offset cannot split a character, since the separators are
    // ASCII. The separator before the program's name is kept, and join_path adds no second one.
    return join_path(program.substr(0, file_name_start(program)), "tessdata");
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    // The narrow argv is in the ANSI code page: any other character is lost there.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Falls back to the narrow arguments as they were passed.
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(win::narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

// In text mode the C runtime would write each "\n" as "\r\n".
void use_binary_stdio() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::expected<std::string, std::string> read_standard_input() {
    // ReadFile, not the C runtime: the bytes as they are, with no text mode in between.
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE) return fail_last();
    // A process without standard input gets a null handle, for which GetStdHandle sets no error,
    // so a code is supplied here.
    if (!in) return fail(ERROR_INVALID_HANDLE);
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            // A pipe whose writer has closed its end has come to its end.
            if (error == ERROR_BROKEN_PIPE) return out;
            return fail(error);
        }
        // A successful read of zero bytes is the end of a file.
        if (got == 0) return out;
        out.append(buffer, got);
    }
}

bool standard_error_is_seen() {
    // A program started from its icon has no standard error, or one of unknown type.
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    return err && err != INVALID_HANDLE_VALUE && ::GetFileType(err) != FILE_TYPE_UNKNOWN;
}

void open_closed_standard_streams() {}

// CREATE_NEW checks and creates in one step, so an existing file makes it fail and is left as it
// was.
std::expected<void, std::string> create_new_file(const std::string& path) {
    const auto wide = win::widen(path);
    if (!wide) return fail(ERROR_NO_UNICODE_TRANSLATION);
    HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_last();
    ::CloseHandle(h);
    return {};
}

std::expected<void, std::string> sync_file(const std::string& path) {
    const auto wide = win::widen(path);
    if (!wide) return fail(ERROR_NO_UNICODE_TRANSLATION);
    // FlushFileBuffers needs write access, though nothing is written here. The full sharing flags
    // let the file open beside other handles that allow it.
    HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_last();
    const BOOL flushed = ::FlushFileBuffers(h);
    // Taken before CloseHandle, which could overwrite it; it has meaning only when the flush
    // failed.
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (!flushed) return fail(error);
    return {};
}

// True when moved, false when the target name is taken, an error for anything else. Callers must
// therefore look at the value as well as at success.
std::expected<bool, std::string> rename_without_replacing(const std::string& from, const std::string& to) {
    const auto wide_from = win::widen(from), wide_to = win::widen(to);
    if (!wide_from || !wide_to) return fail(ERROR_NO_UNICODE_TRANSLATION);
    // Without MOVEFILE_REPLACE_EXISTING an existing target refuses the move.
    if (::MoveFileExW(wide_from->c_str(), wide_to->c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    return fail(error);
}

// Write-through makes the call wait until the move has reached the disk.
std::expected<void, std::string> rename_replacing(const std::string& from, const std::string& to) {
    const auto wide_from = win::widen(from), wide_to = win::widen(to);
    if (!wide_from || !wide_to) return fail(ERROR_NO_UNICODE_TRANSLATION);
    if (!::MoveFileExW(wide_from->c_str(), wide_to->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail_last();
    return {};
}

std::expected<void, std::string> remove_file(const std::string& path) {
    const auto wide = win::widen(path);
    if (!wide) return fail(ERROR_NO_UNICODE_TRANSLATION);
    if (!::DeleteFileW(wide->c_str())) return fail_last();
    return {};
}

// A path that is missing, unreadable or not valid UTF-8 counts as no file, and so does a folder.
bool is_file(const std::string& path) {
    const auto wide = win::widen(path);
    if (!wide) return false;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<std::string, std::string> create_temp_folder(std::string_view prefix) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return fail_last();
    const auto wide_prefix = win::widen(prefix);
    if (!wide_prefix) return fail(ERROR_NO_UNICODE_TRANSLATION);
    std::random_device rd;
    static constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The temp path already ends in a backslash, so the prefix follows it directly, then a
        // dash and eight random characters.
        std::wstring path = std::wstring(temp, length) + *wide_prefix + L"-";
        for (int i = 0; i < 8; ++i) path.push_back(kChars[rd() % 36]);
        // Creating the folder is itself the test for a free name, so the returned folder is new.
        // Only a name collision is tried again, up to 100 times; other errors end the loop.
        if (::CreateDirectoryW(path.c_str(), nullptr)) return win::narrow(path);
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return fail_last();
    }
    return fail(ERROR_ALREADY_EXISTS);
}

// Best effort: errors land in ec and are dropped, so part of the tree may remain and the caller is
// not told.
void remove_folder_tree(const std::string& path) noexcept {
    const auto wide = win::widen(path);
    if (!wide) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(*wide), ec);
}

}  // namespace expenses
