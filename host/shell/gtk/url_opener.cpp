/*
 * Opens links and files in the desktop's default handler through GIO and turns failures into error
 * text. A file path is first made into a URI, while a URL is passed on as given; both then go
 * through launch_default_for. A GError from either step is worded by os_error_text, which takes
 * its number from errno_for.
 */
#include "url_opener.hpp"

#include "glib/gobject_ptr.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <cerrno>

namespace shell::gtk {

using glib::GErrorPtr;
using glib::GObjectPtr;

namespace {

// GIO reports its own codes; callers expect the errno-style number the failure stands for.
int errno_for(const GError* error) {
    // Code numbers repeat from one error domain to another, so the domain has to be matched before
    // the code means anything.
    if (error->domain == G_FILE_ERROR) {
        switch (error->code) {
        case G_FILE_ERROR_NOENT: return ENOENT;
        case G_FILE_ERROR_ACCES: return EACCES;
        case G_FILE_ERROR_PERM: return EPERM;
        case G_FILE_ERROR_NOSYS: return ENOSYS;
        default: return EIO;
        }
    }
    if (error->domain == G_SPAWN_ERROR) {
        switch (error->code) {
        case G_SPAWN_ERROR_NOENT: return ENOENT;
        case G_SPAWN_ERROR_ACCES: return EACCES;
        case G_SPAWN_ERROR_PERM: return EPERM;
        case G_SPAWN_ERROR_NOMEM: return ENOMEM;
        default: return EIO;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_NOT_FOUND: return ENOENT;
        case G_IO_ERROR_EXISTS: return EEXIST;
        case G_IO_ERROR_IS_DIRECTORY: return EISDIR;
        case G_IO_ERROR_NOT_DIRECTORY: return ENOTDIR;
        case G_IO_ERROR_PERMISSION_DENIED: return EACCES;
        case G_IO_ERROR_INVALID_ARGUMENT: return EINVAL;
        case G_IO_ERROR_INVALID_FILENAME: return EINVAL;
        case G_IO_ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
        case G_IO_ERROR_TIMED_OUT: return ETIMEDOUT;
        case G_IO_ERROR_BUSY: return EBUSY;
        case G_IO_ERROR_NO_SPACE: return ENOSPC;
        case G_IO_ERROR_CANCELLED: return ECANCELED;
        case G_IO_ERROR_CONNECTION_REFUSED: return ECONNREFUSED;
        default: return EIO;
        }
    }
    // Other domains end here, such as the G_CONVERT_ERROR that g_filename_to_uri reports for a
    // relative path.
    return EIO;
}

}  // namespace

// Needs a non-null error. On Linux, G_IO_ERROR_NOT_FOUND becomes ENOENT, so the text ends in "(os
// error 2)".
std::string os_error_text(const GError* error) {
    return std::string(error->message) + " (os error " + std::to_string(errno_for(error)) + ")";
}

namespace {

std::expected<void, std::string> launch_default_for(const char* uri) {
    // The launch context carries the display and startup notification to the handler.
    GObjectPtr<GdkAppLaunchContext> launch;
    // With no default display the context stays null, and GIO launches without one.
    if (GdkDisplay* display = gdk_display_get_default())
        launch = GObjectPtr<GdkAppLaunchContext>(gdk_display_get_app_launch_context(display));
    GErrorPtr error;
    if (g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(launch.get()), error.out())) return {};
    // os_error_text dereferences its argument, so a failure that left no GError gets its own text
    // here.
    if (!error) return std::unexpected(std::string("Unknown error (os error ") + std::to_string(EIO) + ")");
    return std::unexpected(os_error_text(error.get()));
}

}  // namespace

std::expected<void, std::string> GioFileViewer::open(const std::string& path) {
    GErrorPtr error;
    glib::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
    if (!uri) {
        if (error) return std::unexpected(os_error_text(error.get()));
        return std::unexpected("Invalid argument (os error " + std::to_string(EINVAL) + ")");
    }
    return launch_default_for(uri.get());
}

std::expected<void, std::string> GioUrlOpener::open_url(const std::string& url) {
    return launch_default_for(url.c_str());
}

}  // namespace shell::gtk
