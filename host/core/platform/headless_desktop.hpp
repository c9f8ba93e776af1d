#pragma once

// Desktop services for where no person answers: the command runner, the page's test host and
// the tests. A dialog answers what it was told (nothing: cancelled) and records what it was
// asked; the link opener and the file viewer record what they were handed and either refuse with
// a set text or, for the viewer, append the path as a line to a log file a test reads.

#include "platform/desktop.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace expenses {

class AnsweringSaveDialog final : public SaveDialog {
public:
    std::optional<std::string> answer;      // the path picked; nothing: cancelled
    std::vector<std::string> offered;       // the preset names, one per opening
    std::vector<std::string> offered_types; // each opening's filter, as "NAME *.EXT"
    std::function<void()> while_open;       // runs while the dialog is "open"

    std::optional<std::string> choose_save_path(const std::string& default_name, const SaveFileType& type) override;
};

class AnsweringOpenDialog final : public OpenDialog {
public:
    std::optional<std::string> answer;  // the file picked; nothing: cancelled
    std::vector<std::string> also;      // picked besides `answer` where several files are asked for
    int shown = 0;
    std::vector<OpenKind> asked;        // what each opening was for

    std::optional<std::string> choose_open_path(OpenKind kind) override;
    std::vector<std::string> choose_open_paths(OpenKind kind) override;
};

class RecordingOpener final : public UrlOpener {
public:
    std::vector<std::string> opened;
    std::optional<std::string> refusal;  // set: every address is refused with this text

    std::expected<void, std::string> open_url(const std::string& url) override;
};

class RecordingViewer final : public FileViewer {
public:
    std::vector<std::string> opened;
    std::optional<std::string> refusal;  // set: refused with this text, before any log
    std::optional<std::string> log;      // set: each path is appended to this file, one a line

    std::expected<void, std::string> open(const std::string& path) override;
};

// One of each, as a Desktop: a service added to Desktop gets its headless stand-in here, and
// every program without a person behind it has it at once.
struct HeadlessDesktop {
    AnsweringSaveDialog save_dialog;
    AnsweringOpenDialog open_dialog;
    RecordingOpener opener;
    RecordingViewer viewer;

    // No page printer: printing needs the program's window.
    Desktop desktop() {
        return {.save_dialog = &save_dialog, .opener = &opener, .open_dialog = &open_dialog, .viewer = &viewer};
    }
};

}  // namespace expenses
