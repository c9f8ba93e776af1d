// Opens the Windows save dialog once, as export_csv does, with --open the open dialog, as
// preview_import does, or with --open-receipts the open dialog for several receipts, as add_drafts
// does, and prints what it answered: "PATH <path>" (a line per file) or "CANCELLED". Driven by
// win_save_dialog_test.sh as a user would.
#include "services.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    const auto args = expenses::utf8_arguments(argc, argv);
    expenses::use_binary_stdio();
    const std::string mode = args.size() > 1 ? args[1] : "";
    std::vector<std::string> chosen;
    if (mode == "--open-receipts") {
        shell::win::WinOpenDialog dialog;
        chosen = dialog.choose_open_paths(expenses::OpenKind::scan);
    } else if (mode == "--open") {
        shell::win::WinOpenDialog dialog;
        if (auto path = dialog.choose_open_path(expenses::OpenKind::statement)) chosen.push_back(std::move(*path));
    } else {
        shell::win::WinSaveDialog dialog;
        if (auto path = dialog.choose_save_path(mode.empty() ? "expenses.csv" : mode, expenses::kCsvFileType))
            chosen.push_back(std::move(*path));
    }
    for (const auto& path : chosen) std::printf("PATH %s\n", path.c_str());
    if (chosen.empty()) std::printf("CANCELLED\n");
    return 0;
}
