// The dialogs of a failed start, for a person who started the program from a desktop menu and
// would not see standard error. No window of the program is up by then: each runs its own loop.

#include "rendering.hpp"
#include "shell.hpp"

#include <gtk/gtk.h>

namespace shell {

namespace {

constexpr const char* kTitle = "Parvella Expenses";

// GTK as started by the shell, or started here when the failure came first; false when there is
// no display to show anything on (that failure was reported as the reason itself).
bool toolkit_ready() {
    (void)gtk::rendering_choice();
    return gtk_init_check(nullptr, nullptr);
}

// Shows `dialog` until it is answered, then destroys it; answers the response.
gint run_dialog(GtkWidget* dialog) {
    gtk_window_set_title(GTK_WINDOW(dialog), kTitle);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Let the window go from the screen before the program goes on (or ends).
    while (gtk_events_pending()) gtk_main_iteration();
    return response;
}

}  // namespace

void show_startup_failure(const std::string& message) {
    if (!toolkit_ready()) return;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    run_dialog(dialog);
}

bool offer_restore(const std::string& message, const std::string& when) {
    if (!toolkit_ready()) return false;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Quit", GTK_RESPONSE_CLOSE);
    const std::string restore = "Restore the backup of " + when;
    gtk_dialog_add_button(GTK_DIALOG(dialog), restore.c_str(), GTK_RESPONSE_ACCEPT);
    // Restoring loses nothing (the damaged file is kept), so Enter takes it.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return run_dialog(dialog) == GTK_RESPONSE_ACCEPT;
}

}  // namespace shell
