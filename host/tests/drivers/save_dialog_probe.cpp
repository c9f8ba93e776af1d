// Opens the Windows save dialog once, as export_csv does, with --open the open dialog, as
// preview_import does, or with --open-receipts N the dialog for several receipts N times in a
// row, as add_drafts does, and prints what each answered: "PATH <path>" (a line per file, and
// "END" after a dialog of several) or "CANCELLED". Driven by win_save_dialog_test.sh as a user would.
#include "services.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    const auto args = expenses::utf8_arguments(argc, argv);
    expenses::use_binary_stdio();
    if (args.size() > 2 && args[1] == "--open-receipts") {
        shell::win::WinOpenDialog dialog;
        for (long i = std::strtol(args[2].c_str(), nullptr, 10); i > 0; --i) {
            const auto paths = dialog.choose_open_paths(expenses::OpenKind::scan);
            for (const auto& path : paths) std::printf("PATH %s\n", path.c_str());
            std::printf(paths.empty() ? "CANCELLED\n" : "END\n");
            std::fflush(stdout);
        }
        return 0;
    }
    std::optional<std::string> chosen;
    if (args.size() > 1 && args[1] == "--open") {
        shell::win::WinOpenDialog dialog;
        chosen = dialog.choose_open_path(expenses::OpenKind::statement);
    } else {
        shell::win::WinSaveDialog dialog;
        chosen = dialog.choose_save_path(args.size() > 1 ? args[1] : "expenses.csv", expenses::kCsvFileType);
    }
    if (chosen)
        std::printf("PATH %s\n", chosen->c_str());
    else
        std::printf("CANCELLED\n");
    return 0;
}
