#pragma once

// What the commands need from the desktop. Each shell backend supplies one implementation of
// every service (shell/platform_services.hpp); the core never sees a GUI toolkit. A new service
// is an interface here and one field of `Desktop`.

#include "files/paper_size.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

// The one kind of file a save dialog offers: its filter's name, and the extension of its pattern,
// which a name typed without one gets.
struct SaveFileType {
    std::string_view name;
    std::string_view extension;
};
inline constexpr SaveFileType kCsvFileType{"CSV", "csv"};
inline constexpr SaveFileType kZipFileType{"ZIP", "zip"};
inline constexpr SaveFileType kPdfFileType{"PDF", "pdf"};

class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Runs the native save dialog to completion (one filter for `type`, the given name preset).
    // Returns the chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> choose_save_path(const std::string& default_name, const SaveFileType& type) = 0;
};

// What the open dialog is asked for, which decides the filter it shows first.
enum class OpenKind {
    statement,  // an import: "Statements" (*.csv, *.ofx, *.qfx, *.qif, *.xml, *.zip, *.sta, *.940, *.mt940)
    receipt,    // a receipt: "Images and PDF" (*.jpg, *.jpeg, *.png, *.gif, *.webp, *.tif, *.tiff, *.pdf)
    scan,       // a receipt to scan: "Receipts and e-invoices" (the receipt's patterns, *.xml)
};

class OpenDialog {
public:
    virtual ~OpenDialog() = default;
    // Runs the native open dialog to completion (the kind's filter, and all files) for one
    // existing file. Returns its path, or nothing when the user cancelled.
    virtual std::optional<std::string> choose_open_path(OpenKind kind) = 0;
    // The same dialog for one or more existing files, in the order the dialog gives them; empty
    // when the user cancelled.
    virtual std::vector<std::string> choose_open_paths(OpenKind kind) = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands `url` unchanged to the system's default handler without waiting for it.
    // The error is the system's text: "DESCRIPTION (os error N)".
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

// What a program without a window to print answers.
inline constexpr const char* kPdfNeedsWindow = "Saving as PDF needs the program's window";

class PagePrinter {
public:
    virtual ~PagePrinter() = default;
    // Prints the page the window shows now to a PDF file at `path` with the web view's own
    // engine, on `paper`, without a dialog, and returns once the file is written (or the engine
    // gave up, with its reason).
    virtual std::expected<void, std::string> print_to_pdf(const std::string& path, PaperSize paper) = 0;
};

class FileViewer {
public:
    virtual ~FileViewer() = default;
    // Opens the file at `path` in the system's default program for its kind, without waiting.
    // The error is the system's text: "DESCRIPTION (os error N)".
    virtual std::expected<void, std::string> open(const std::string& path) = 0;
};

// The desktop services a command may use, owned by the shell. A service the running program
// lacks is null, and the command that needs it says so.
struct Desktop {
    SaveDialog* save_dialog = nullptr;
    UrlOpener* opener = nullptr;
    OpenDialog* open_dialog = nullptr;
    PagePrinter* page_printer = nullptr;
    FileViewer* viewer = nullptr;
};

}  // namespace expenses
