#include "open_dialog.hpp"

#include "glib/gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <initializer_list>

namespace shell::gtk {

using glib::GCharPtr;
using glib::GObjectPtr;

namespace {

// A named filter of the given patterns; the chooser takes its floating reference.
void add_filter(GtkFileChooser* chooser, const char* name, std::initializer_list<const char*> patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char* pattern : patterns) gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(chooser, filter);
}

bool is_folder(const std::string& path) { return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// Where a first dialog of the kind opens: receipts are mostly photos, statements come from the
// bank's website. GTK's own start, the recent files, would change with whatever else was used.
std::string first_folder(expenses::OpenKind kind) {
    const char* folder = g_get_user_special_dir(kind == expenses::OpenKind::statement ? G_USER_DIRECTORY_DOWNLOAD
                                                                                      : G_USER_DIRECTORY_PICTURES);
    if (folder && is_folder(folder)) return folder;
    return g_get_home_dir();
}

}  // namespace

std::string& GtkOpenDialog::last_folder(expenses::OpenKind kind) {
    return kind == expenses::OpenKind::statement ? statement_folder_ : receipt_folder_;
}

std::vector<std::string> GtkOpenDialog::chosen_paths(expenses::OpenKind kind, bool several) {
    // No title or owner window: the system's own choices.
    GObjectPtr<GtkFileChooserNative> dialog(
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, several ? TRUE : FALSE);
    // The first filter is the one shown; a bank's file may end in .txt or nothing at all, and a
    // receipt's in anything a scanner chose. Upper-case names too: cameras write IMG_0001.JPG.
    if (kind == expenses::OpenKind::receipt)
        add_filter(chooser, "Images and PDF",
                   {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp", "*.tif", "*.tiff", "*.pdf", "*.JPG", "*.JPEG",
                    "*.PNG", "*.GIF", "*.WEBP", "*.TIF", "*.TIFF", "*.PDF"});
    else if (kind == expenses::OpenKind::scan)
        add_filter(
            chooser, "Receipts and e-invoices",
            {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp", "*.tif", "*.tiff", "*.heic", "*.heif", "*.pdf", "*.xml",
             "*.JPG", "*.JPEG", "*.PNG", "*.GIF", "*.WEBP", "*.TIF", "*.TIFF", "*.HEIC", "*.HEIF", "*.PDF", "*.XML"});
    else
        add_filter(chooser, "Statements",
                   {"*.csv", "*.ofx", "*.qfx", "*.qif", "*.xml", "*.zip", "*.sta", "*.940", "*.mt940", "*.CSV", "*.OFX",
                    "*.QFX", "*.QIF", "*.XML", "*.ZIP", "*.STA", "*.MT940"});
    add_filter(chooser, "All files", {"*"});
    // Where the last file of its kind came from in this run, as long as that folder is still there.
    std::string& folder = last_folder(kind);
    gtk_file_chooser_set_current_folder(chooser, (is_folder(folder) ? folder : first_folder(kind)).c_str());

    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
    if (response != GTK_RESPONSE_ACCEPT) return {};
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* name = names; name; name = name->next) {
        // A location with no local path cannot be read here, and is not in the list.
        GCharPtr path(static_cast<gchar*>(name->data));
        if (path) paths.emplace_back(path.get());
    }
    g_slist_free(names);
    if (!paths.empty()) folder = std::filesystem::path(paths.front()).parent_path().string();
    return paths;
}

std::optional<std::string> GtkOpenDialog::choose_open_path(expenses::OpenKind kind) {
    auto paths = chosen_paths(kind, false);
    if (paths.empty()) return std::nullopt;
    return std::move(paths.front());
}

std::vector<std::string> GtkOpenDialog::choose_open_paths(expenses::OpenKind kind) { return chosen_paths(kind, true); }

}  // namespace shell::gtk
