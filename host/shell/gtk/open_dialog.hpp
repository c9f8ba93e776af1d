#pragma once

#include "platform/desktop.hpp"

#include <string>

namespace shell::gtk {

// GTK's native open dialog (a desktop portal where there is one), run to completion. It opens
// where the last receipt (a receipt or a scan) or statement was chosen from in this run; the
// first time, in the Pictures folder for receipts and the Downloads folder for statements.
class GtkOpenDialog final : public expenses::OpenDialog {
public:
    std::optional<std::string> choose_open_path(expenses::OpenKind kind) override;
    std::vector<std::string> choose_open_paths(expenses::OpenKind kind) override;

private:
    std::vector<std::string> chosen_paths(expenses::OpenKind kind, bool several);
    std::string& last_folder(expenses::OpenKind kind);

    std::string receipt_folder_;
    std::string statement_folder_;
};

}  // namespace shell::gtk
