#pragma once

#include "platform/desktop.hpp"

#include <webkit2/webkit2.h>

namespace shell::gtk {

// Prints the window's page to a PDF file through WebKitGTK's print operation on GTK's
// "Print to File" printer, with no dialog. The backend attaches its web view once it exists and
// detaches it when the window goes.
class GtkPagePrinter final : public expenses::PagePrinter {
public:
    void attach(WebKitWebView* view) noexcept { view_ = view; }

    std::expected<void, std::string> print_to_pdf(const std::string& path, expenses::PaperSize paper) override;

private:
    WebKitWebView* view_ = nullptr;  // owned by the window
};

}  // namespace shell::gtk
