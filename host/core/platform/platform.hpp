#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

// The operating system below the core, one backend per system (posix/, win/). Paths and texts
// are UTF-8 here; the Windows backend speaks UTF-16 to every system call. Errors are the system's
// text: "DESCRIPTION (os error N)".

// Writes `data` as the whole content of `path`. The bytes go to a temporary file in the same
// folder first, flushed to the disk, which then replaces the target in one rename: a failed write
// (disk full, no permission) leaves a file the user already had untouched and no temporary behind.
std::expected<void, std::string> write_file_replacing(const std::string& path, std::string_view data);

// The system's text for an error number (errno; on Windows a system error code).
std::string os_error_text(int code);

// Creates `path` and any missing parents; an existing folder is no error.
std::expected<void, std::string> create_folders(const std::string& path);

// `name` inside `folder`, with the system's separator.
std::string join_path(const std::string& folder, std::string_view name);

// Where the file's own name starts in `path`: after its last separator (on Windows also after a
// drive's colon); 0 for a bare name.
std::size_t file_name_start(std::string_view path);

// Creates `path` as a new, empty file; fails when anything is already there.
std::expected<void, std::string> create_new_file(const std::string& path);

// Flushes what was written to the file at `path` to the disk.
std::expected<void, std::string> sync_file(const std::string& path);

// Gives the file `from` the name `to` in one step, never replacing anything: false, with nothing
// changed, when `to` already exists. The rename itself is flushed to the disk before this returns.
std::expected<bool, std::string> rename_without_replacing(const std::string& from, const std::string& to);

// Gives the file `from` the name `to` in one step, replacing a file there; a folder there refuses
// it. The rename itself is flushed to the disk before this returns.
std::expected<void, std::string> rename_replacing(const std::string& from, const std::string& to);

std::expected<void, std::string> remove_file(const std::string& path);

// The SHA-256 digest of `data` as 64 lower-case hex digits (Debian's nettle on Linux, the system's
// BCrypt on Windows).
std::expected<std::string, std::string> sha256_hex(std::string_view data);
// The name of the user's locale that decides the paper printed pages are laid out for
// (paper_size.hpp reads its country).
std::string paper_locale();
// The name of the user's locale for the language texts are read in ("de_DE.UTF-8" from LC_ALL,
// LC_MESSAGES or LANG; on Windows the display language, "de-DE"); empty when none is set.
std::string language_locale();
// Where the OCR's language data is installed: Debian's folder for Tesseract 5; on Windows the
// tessdata folder beside the program.
std::string ocr_data_folder();
// Keeps the OCR's recognition on the calling thread alone: Debian's Tesseract spreads each step of
// its line reader over OpenMP threads that wait on one another for longer than the step takes (as
// fast on one thread on an idle machine, a hundred times slower with other programs busy). The
// Windows build of it has no OpenMP; nothing to do there.
void ocr_on_one_thread();
// Whether `path` names an existing file (not a folder).
bool is_file(const std::string& path);

// Makes a new folder, for this process alone, in the system's folder for temporary files (TMPDIR
// or /tmp; on Windows the user's TEMP), its name starting with `prefix`. Answers its path.
std::expected<std::string, std::string> create_temp_folder(std::string_view prefix);

// Removes the folder `path` with everything in it, as far as the system lets: on Windows a file
// another program still holds open stays.
void remove_folder_tree(const std::string& path) noexcept;

// The process's arguments, in UTF-8 whatever the system handed over.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Standard output and error carry the bytes written, with no line-end translation.
void use_binary_stdio();

// Everything on standard input up to its end, byte for byte (on Windows too: no line ends
// translated, no Ctrl+Z taken for the end).
std::expected<std::string, std::string> read_standard_input();

// Whether what the program writes on standard error reaches someone: a terminal, a pipe (or the
// socket another program reads it from) or a file. Not so for /dev/null, a closed descriptor, the
// journal of a program started from a desktop menu, or on Windows no handle at all: there a
// failed start is also shown in a dialog.
bool standard_error_is_seen();

// Gives a closed standard input, output or error /dev/null, so that no file opened later takes its
// number and receives what is meant for standard error. Call standard_error_is_seen first. Nothing
// to do on Windows.
void open_closed_standard_streams();

}  // namespace expenses
