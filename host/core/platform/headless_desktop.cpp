#include "platform/headless_desktop.hpp"

#include "platform/platform.hpp"

#include <cerrno>
#include <cstdio>

namespace expenses {

std::optional<std::string> AnsweringSaveDialog::choose_save_path(const std::string& default_name,
                                                                 const SaveFileType& type) {
    offered.push_back(default_name);
    // The CSV type, for one, is recorded as "CSV *.csv".
    offered_types.push_back(std::string(type.name) + " *." + std::string(type.extension));
    // Runs before `answer` is read, so the hook can still change it.
    if (while_open) while_open();
    return answer;
}

std::optional<std::string> AnsweringOpenDialog::choose_open_path(OpenKind kind) {
    ++shown;
    asked.push_back(kind);
    return answer;
}

std::vector<std::string> AnsweringOpenDialog::choose_open_paths(OpenKind kind) {
    ++shown;
    asked.push_back(kind);
    // Without `answer` the dialog counts as cancelled, whatever `also` holds.
    if (!answer) return {};
    std::vector<std::string> paths{*answer};
    paths.insert(paths.end(), also.begin(), also.end());
    return paths;
}

std::expected<void, std::string> RecordingOpener::open_url(const std::string& url) {
    opened.push_back(url);
    if (refusal) return std::unexpected(*refusal);
    return {};
}

std::expected<void, std::string> RecordingViewer::open(const std::string& path) {
    opened.push_back(path);
    if (refusal) return std::unexpected(*refusal);
    if (!log) return {};
    // Opened and closed on each call, so a reader finds the line once this returns.
    std::FILE* out = std::fopen(log->c_str(), "ab");
    if (!out) return std::unexpected(os_error_text(errno));
    std::fwrite(path.data(), 1, path.size(), out);
    std::fputc('\n', out);
    // Buffered bytes may be written only on closing, so a full disk can first show here.
    if (std::fclose(out) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace expenses
