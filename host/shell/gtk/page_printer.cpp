#include "page_printer.hpp"

#include "glib/gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <optional>

namespace shell::gtk {

using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GObjectPtr;

namespace {

// What the print operation said; filled by its signals while the loop below waits.
struct PrintState {
    bool finished = false;
    std::optional<std::string> error;
};

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) noexcept {
    auto* state = static_cast<PrintState*>(data);
    try {
        state->error = error && error->message ? error->message : "the print operation failed";
    } catch (...) {
        state->finished = true;  // out of memory for the text: still stop waiting
    }
}

void on_finished(WebKitPrintOperation*, gpointer data) noexcept { static_cast<PrintState*>(data)->finished = true; }

struct PaperSizeFree {
    void operator()(GtkPaperSize* size) const noexcept { gtk_paper_size_free(size); }
};

}  // namespace

std::expected<void, std::string> GtkPagePrinter::print_to_pdf(const std::string& path, expenses::PaperSize paper) {
    if (!view_) return std::unexpected(std::string(expenses::kPdfNeedsWindow));
    GErrorPtr uri_error;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, uri_error.out()));
    if (!uri) return std::unexpected(std::string(uri_error ? uri_error.get()->message : "not a file path"));

    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    // GTK's file printer writes the PDF itself: no printer or dialog of the system is involved.
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    std::unique_ptr<GtkPaperSize, PaperSizeFree> size(
        gtk_paper_size_new(paper == expenses::PaperSize::letter ? GTK_PAPER_NAME_LETTER : GTK_PAPER_NAME_A4));
    gtk_print_settings_set_paper_size(settings.get(), size.get());
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    gtk_page_setup_set_paper_size_and_default_margins(setup.get(), size.get());

    // The view is kept alive while the print runs, should the window close meanwhile.
    GObjectPtr<WebKitWebView> view = GObjectPtr<WebKitWebView>::ref(view_);
    GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(view.get()));
    webkit_print_operation_set_print_settings(op.get(), settings.get());
    webkit_print_operation_set_page_setup(op.get(), setup.get());
    PrintState state;
    g_signal_connect(op.get(), "failed", G_CALLBACK(on_failed), &state);
    g_signal_connect(op.get(), "finished", G_CALLBACK(on_finished), &state);
    webkit_print_operation_print(op.get());
    // As a modal dialog does: the page's call waits here while the main loop runs on.
    while (!state.finished) g_main_context_iteration(nullptr, TRUE);
    g_signal_handlers_disconnect_by_data(op.get(), &state);
    if (state.error) return std::unexpected("The PDF could not be written: " + *state.error);
    return {};
}

}  // namespace shell::gtk
