#pragma once

#include "platform/desktop.hpp"

namespace shell::gtk {

// GTK's native open dialog (a desktop portal where there is one), run to completion.
class GtkOpenDialog final : public expenses::OpenDialog {
public:
    std::optional<std::string> choose_open_path(expenses::OpenKind kind) override;
    std::vector<std::string> choose_open_paths(expenses::OpenKind kind) override;
};

}  // namespace shell::gtk
