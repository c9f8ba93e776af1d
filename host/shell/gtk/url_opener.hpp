#pragma once

#include "platform/desktop.hpp"
#include "platform/platform.hpp"

#include <glib.h>

#include <string>

namespace shell::gtk {

// Hands a URL to the desktop's default handler through GIO: no shell, no command line built
// from the text, and no waiting for the handler.
class GioUrlOpener final : public expenses::UrlOpener {
public:
    std::expected<void, std::string> open_url(const std::string& url) override;
};

// Opens a file in the desktop's default program for its kind, through GIO as links are.
class GioFileViewer final : public expenses::FileViewer {
public:
    std::expected<void, std::string> open(const std::string& path) override;
};

// "DESCRIPTION (os error N)" for a GIO failure, N being the errno the failure stands for.
std::string os_error_text(const GError* error);

}  // namespace shell::gtk
