#pragma once

#include <expected>
#include <optional>
#include <string>

namespace expenses {

// What the commands need from the desktop. The shell of each platform fills these in;
// the core never sees a GUI toolkit.
class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Runs the native save dialog to completion (one filter "CSV" for *.csv, the given name
    // preset). Returns the chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> choose_save_path(const std::string& default_name) = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands `url` unchanged to the system's default handler without waiting for it.
    // The error is the system's text: "DESCRIPTION (os error N)".
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

}  // namespace expenses
