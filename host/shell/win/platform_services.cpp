// The desktop services on Windows: the system's save dialog and link opener, the roaming
// application-data folder.

#include "platform_services.hpp"

#include "services.hpp"

namespace shell {

namespace {

struct WinServices final : PlatformServices {
    WinServices() { desktop = {.save_dialog = &save_dialog, .opener = &opener}; }

    std::expected<std::string, std::string> data_dir(const std::string& identifier) const override {
        return win::roaming_app_data_dir(identifier);
    }

    win::WinSaveDialog save_dialog;
    win::ShellUrlOpener opener;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<WinServices>(); }

}  // namespace shell
