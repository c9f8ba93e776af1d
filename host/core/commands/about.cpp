#include "commands/about.hpp"

#include "commands/receipt_files.hpp"
#include "platform/platform.hpp"
#include "text/text_format.hpp"
#include "try.hpp"

#include "notices_text.hpp"

#ifndef EXPENSES_VERSION
#error "EXPENSES_VERSION must come from the build"
#endif

namespace expenses {

std::string_view third_party_notices() { return notices::kThirdPartyNotices; }

CommandResult commands::about() {
    std::string out = "{\"name\":";
    append_json_string(out, kProductName);
    out += ",\"version\":";
    append_json_string(out, EXPENSES_VERSION);
    out += '}';
    return out;
}

CommandResult commands::open_notices(FileViewer* viewer, ViewedReceipts* viewed) {
    if (!viewer || !viewed) return std::unexpected(std::string(kNoViewer));
    TRY(folder, viewed->folder());
    const std::string path = join_path(*folder, kNoticesFileName);
    // Opened before: the viewer may still hold it (Windows refuses to replace a file in use), and
    // the text is the program's own.
    if (!is_file(path)) TRY_VOID(write_file_replacing(path, third_party_notices()));
    TRY_VOID(viewer->open(path));
    return "null";
}

}  // namespace expenses
