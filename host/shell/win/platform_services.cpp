// The desktop services on Windows: the system's save and open dialogs and link opener, WebView2's
// printing to PDF, the roaming application-data folder.

#include "platform_services.hpp"

#include "page_printer.hpp"
#include "services.hpp"

namespace shell {

namespace {

struct WinServices final : PlatformServices {
    WinServices() {
        desktop = {.save_dialog = &save_dialog, .opener = &opener, .open_dialog = &open_dialog,
                   .page_printer = &page_printer, .viewer = &viewer};
    }

    std::expected<std::string, std::string> data_dir(const std::string& identifier) const override {
        return win::roaming_app_data_dir(identifier);
    }

    win::WinSaveDialog save_dialog;
    win::ShellUrlOpener opener;
    win::WinOpenDialog open_dialog;
    win::WinPagePrinter page_printer;
    win::ShellFileViewer viewer;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<WinServices>(); }

}  // namespace shell
