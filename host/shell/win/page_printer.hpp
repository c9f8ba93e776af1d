#pragma once

#include "platform/desktop.hpp"

#include <WebView2.h>

namespace shell::win {

// Prints the window's page to a PDF file through WebView2's PrintToPdf (ICoreWebView2_7), with
// no dialog: the paper's size in inches, no header or footer of the browser's own, backgrounds
// printed. The backend attaches its web view and environment once it has them and detaches them
// before it lets them go; this holds no reference of its own.
class WinPagePrinter final : public expenses::PagePrinter {
public:
    void attach(ICoreWebView2* view, ICoreWebView2Environment* environment) noexcept {
        view_ = view;
        environment_ = environment;
    }

    std::expected<void, std::string> print_to_pdf(const std::string& path, expenses::PaperSize paper) override;

private:
    ICoreWebView2* view_ = nullptr;
    ICoreWebView2Environment* environment_ = nullptr;
};

}  // namespace shell::win
