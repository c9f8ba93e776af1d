// Opens the Windows save dialog once, as export_csv does, or with --open the open dialog, as
// preview_import does, and prints what it answered: "PATH <path>" or "CANCELLED". Driven by
// win_save_dialog_test.sh as a user would.
#include "services.hpp"

#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    const auto args = expenses::utf8_arguments(argc, argv);
    expenses::use_binary_stdio();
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
