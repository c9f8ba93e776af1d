// The desktop services on GTK: its save and open dialogs, GIO's link opener and file viewer,
// WebKitGTK's printing to PDF, GLib's data folder.

#include "platform_services.hpp"

#include "glib/user_data_dir.hpp"
#include "open_dialog.hpp"
#include "page_printer.hpp"
#include "save_dialog.hpp"
#include "url_opener.hpp"

namespace shell {

namespace {

struct GtkServices final : PlatformServices {
    GtkServices() {
        desktop = {.save_dialog = &save_dialog, .opener = &opener, .open_dialog = &open_dialog,
                   .page_printer = &page_printer, .viewer = &viewer};
    }

    std::expected<std::string, std::string> data_dir(const std::string& identifier) const override {
        return glib::user_data_dir(identifier);
    }

    gtk::GtkSaveDialog save_dialog;
    gtk::GioUrlOpener opener;
    gtk::GtkOpenDialog open_dialog;
    gtk::GtkPagePrinter page_printer;
    gtk::GioFileViewer viewer;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<GtkServices>(); }

}  // namespace shell
