#include "save_dialog.hpp"

#include "glib/gobject_ptr.hpp"

#include <gtk/gtk.h>

namespace shell::gtk {

using glib::GCharPtr;
using glib::GObjectPtr;

std::optional<std::string> GtkSaveDialog::choose_save_path(const std::string& default_name,
                                                           const expenses::SaveFileType& type) {
    // No title, folder or owner window: the system's own choices.
    GObjectPtr<GtkFileChooserNative> dialog(
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    // Replacing a file the user did not mean to lose deserves a question.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, std::string(type.name).c_str());
    gtk_file_filter_add_pattern(filter, ("*." + std::string(type.extension)).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    gtk_file_chooser_set_current_name(chooser, default_name.c_str());

    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    GCharPtr path(gtk_file_chooser_get_filename(chooser));
    if (!path) return std::nullopt;  // a location with no local path cannot be written to
    return std::string(path.get());
}

}  // namespace shell::gtk
