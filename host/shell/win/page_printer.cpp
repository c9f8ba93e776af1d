#include "page_printer.hpp"

#include "com_handler.hpp"
#include "webview2_loader.hpp"
#include "platform/win/wide.hpp"

#include <memory>

namespace shell::win {

namespace {

constexpr const char* kNoPdfRuntime = "This WebView2 Runtime cannot save pages as PDF; update it and try again";

// What PrintToPdf answered; shared with its handler, which may be called after a failed wait.
struct PrintState {
    bool done = false;
    HRESULT hr = S_OK;
    BOOL written = FALSE;
};

std::string write_failure(const std::string& why) { return "The PDF could not be written: " + why; }

}  // namespace

std::expected<void, std::string> WinPagePrinter::print_to_pdf(const std::string& path, expenses::PaperSize paper) {
    if (!view_ || !environment_) return std::unexpected(std::string(expenses::kPdfNeedsWindow));
    ComPtr<ICoreWebView2_7> printing;
    ComPtr<ICoreWebView2Environment6> with_settings;
    if (FAILED(view_->QueryInterface(IID_ICoreWebView2_7, printing.put_void())) || !printing ||
        FAILED(environment_->QueryInterface(IID_ICoreWebView2Environment6, with_settings.put_void())) || !with_settings)
        return std::unexpected(std::string(kNoPdfRuntime));
    ComPtr<ICoreWebView2PrintSettings> settings;
    if (const HRESULT made = with_settings->CreatePrintSettings(settings.put()); FAILED(made) || !settings)
        return std::unexpected(write_failure("no print settings: " + hresult_text(FAILED(made) ? made : E_POINTER)));
    const expenses::PaperDimensions size = expenses::dimensions_of(paper);
    // WebView2 takes the paper in inches. The page draws its own running heads.
    if (FAILED(settings->put_PageWidth(size.width_mm / 25.4)) || FAILED(settings->put_PageHeight(size.height_mm / 25.4)) ||
        FAILED(settings->put_ShouldPrintHeaderAndFooter(FALSE)) || FAILED(settings->put_ShouldPrintBackgrounds(TRUE)))
        return std::unexpected(write_failure("the print settings were refused"));
    const auto file = expenses::win::widen(path);
    if (!file) return std::unexpected(write_failure("the path is not valid text"));

    auto state = std::make_shared<PrintState>();
    auto handler = make_handler<ICoreWebView2PrintToPdfCompletedHandler, IID_ICoreWebView2PrintToPdfCompletedHandler,
                                HRESULT, BOOL>([state](HRESULT hr, BOOL written) -> HRESULT {
        state->done = true;
        state->hr = hr;
        state->written = written;
        return S_OK;
    });
    const HRESULT started = printing->PrintToPdf(file->c_str(), settings.get(), handler.get());
    // WebView2 holds its own reference until it has answered; ours would outlive that.
    handler.reset();
    if (FAILED(started)) return std::unexpected(write_failure(hresult_text(started)));
    // As a modal dialog does: the page's call waits here while the window's messages flow.
    MSG msg;
    while (!state->done) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The program is ending: the quit goes back for the main loop to see.
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
            return std::unexpected(write_failure("the window closed first"));
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (FAILED(state->hr)) return std::unexpected(write_failure(hresult_text(state->hr)));
    if (!state->written) return std::unexpected(write_failure("WebView2 did not write it"));
    return {};
}

}  // namespace shell::win
