#pragma once

#include "platform/desktop.hpp"
#include "platform/platform.hpp"

namespace shell::gtk {

// GTK's native save dialog (a desktop portal where there is one), run to completion.
class GtkSaveDialog final : public expenses::SaveDialog {
public:
    std::optional<std::string> choose_save_path(const std::string& default_name,
                                                const expenses::SaveFileType& type) override;
};

}  // namespace shell::gtk
