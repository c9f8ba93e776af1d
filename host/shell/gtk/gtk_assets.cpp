// The application origin's requests, answered from the asset table.

#include "gtk_backend.hpp"

#include "glib/owned_bytes.hpp"
#include "navigation.hpp"

#include <libsoup/soup.h>

namespace shell::gtk {

using glib::GErrorPtr;
using glib::GObjectPtr;

// Each path finishes the request: with the asset, with a not-found error when the lookup gives
// none, or with a general failure when something throws.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
    auto* backend = static_cast<GtkBackend*>(data);
    try {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        // Starts as a failure, so a missing or foreign URI skips the lookup and shares the error
        // path below.
        std::expected<AssetResponse, std::string> asset = std::unexpected(std::string("not the application origin"));
        if (uri && is_app_url(uri)) asset = backend->core.asset(path ? path : "");
        if (!asset) {
            GErrorPtr error;
            g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error.get());
            return;
        }
        // The body moves into the bytes, which keep it alive for a stream that may be read after
        // this callback returns. Only the body is moved from: the content type and headers of the
        // asset are still used below.
        GBytes* bytes = glib::owned_bytes(std::move(asset->body));
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
        // The stream holds its own reference to the bytes, so this one can go once the size has
        // been read.
        g_bytes_unref(bytes);
        GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
        const std::string& type = asset->content_type;
        webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
        // Scripts see only HTTP headers (fetch, XHR): give them the type too, and nothing more:
        // no content security policy is configured.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", type.c_str());
        // Replacing instead of appending means that an asset header named Content-Type overrides
        // the value set above and is not sent twice.
        for (const auto& [name, value] : asset->headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    } catch (...) {
        GErrorPtr error;
        g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
        webkit_uri_scheme_request_finish_error(request, error.get());
    }
}

}  // namespace shell::gtk
