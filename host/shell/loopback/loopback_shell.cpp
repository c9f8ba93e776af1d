// A shell for testing the page in Chromium: the program's own startup, context, setup and
// commands, with the window replaced by a server on the loopback interface. It serves the page
// on http://expenses.localhost:PORT/ (Chromium sends every *.localhost name to loopback) by
// the same asset table, and carries WebView2's web messages over a WebSocket on that origin,
// so the bridge script of the Windows shell runs as it is. A stand-in for
// `window.chrome.webview` (tests/chromium/) connects to it. The export's dialog always counts
// as cancelled, the import's open dialog answers the path in EXPENSES_LOOPBACK_OPEN_PATH (cancelled
// when it is unset), a receipt "opened" is written as a line to EXPENSES_LOOPBACK_VIEWED_LOG, and no
// link is opened. Once it listens it prints one line of JSON on standard
// output: the page's address and the bridge script. Ends on SIGTERM or SIGINT.

#include "shell_core.hpp"

#include "bridge_script.hpp"
#include "glib/gobject_ptr.hpp"
#include "glib/owned_bytes.hpp"
#include "glib/post_to_main.hpp"
#include "glib/user_data_dir.hpp"
#include "platform/headless_desktop.hpp"

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace shell {

namespace {

using glib::GErrorPtr;
using glib::GObjectPtr;
using glib::owned_bytes;

constexpr const char* kMessagePath = "/.webview";

// The export's dialog is cancelled; the import's answers the file the test names; a receipt
// "opened" goes as a line to the log the test names (without one nothing can be opened); no
// link is opened.
struct LoopbackServices final : PlatformServices {
    LoopbackServices() {
        if (const char* path = std::getenv("EXPENSES_LOOPBACK_OPEN_PATH"); path && *path)
            headless.open_dialog.answer = path;
        if (const char* log = std::getenv("EXPENSES_LOOPBACK_VIEWED_LOG"); log && *log)
            headless.viewer.log = log;
        else
            headless.viewer.refusal = "this test host opens no files";
        headless.opener.refusal = "this test host opens no links";
        desktop = headless.desktop();
    }

    std::expected<std::string, std::string> data_dir(const std::string& identifier) const override {
        return glib::user_data_dir(identifier);
    }

    expenses::HeadlessDesktop headless;
};

// The server stands where the window would: it exists before setup runs.
class LoopbackBackend final : public Backend {
public:
    explicit LoopbackBackend(ShellCore& c) : core(c) {}
    ~LoopbackBackend() override {
        if (loop) g_main_loop_unref(loop);
    }

    std::expected<void, RunError> create_window(const WindowConfig& config) override;
    bool has_window() const override { return server.get() != nullptr; }
    std::expected<void, RunError> run_loop() override;
    void post(std::function<void()> task) override { glib::post_to_main(std::move(task)); }

    ShellCore& core;
    GObjectPtr<SoupServer> server;
    std::string host;    // expenses.localhost:PORT, the only Host header answered
    std::string origin;  // http:// and the host
    std::string page;    // the window's page on the origin
    std::vector<GObjectPtr<SoupWebsocketConnection>> sockets;
    GMainLoop* loop = nullptr;
};

void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) noexcept {
    auto* backend = static_cast<LoopbackBackend*>(data);
    try {
        // Another name for this address (a rebinding attack, a mistyped URL) is not the origin.
        const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
        if (!host || backend->host != host) {
            soup_server_message_set_status(msg, SOUP_STATUS_MISDIRECTED_REQUEST, nullptr);
            return;
        }
        const char* method = soup_server_message_get_method(msg);
        if (std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
            soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
            return;
        }
        const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
        auto asset = backend->core.asset(path ? path : "");
        if (!asset) {
            soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
            return;
        }
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Type",
                                     asset->content_type.c_str());
        for (const auto& [name, value] : asset->headers)
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), name.c_str(), value.c_str());
        GBytes* body = owned_bytes(std::move(asset->body));
        soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
        g_bytes_unref(body);
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    } catch (...) {
        soup_server_message_set_status(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
    }
}

// One web message, answered on the socket it came by, as WebView2 answers the top document; a
// slow call's answer later, while the socket is still open.
void on_socket_message(SoupWebsocketConnection* socket, gint type, GBytes* message, gpointer data) noexcept {
    auto* backend = static_cast<LoopbackBackend*>(data);
    try {
        if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
        auto held = GObjectPtr<SoupWebsocketConnection>(static_cast<SoupWebsocketConnection*>(g_object_ref(socket)));
        backend->core.answer_web_call(
            std::string_view(bytes ? bytes : "", size), [held = std::move(held)](std::string answer) {
                if (soup_websocket_connection_get_state(held.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
                GBytes* out = owned_bytes(std::move(answer));
                soup_websocket_connection_send_message(held.get(), SOUP_WEBSOCKET_DATA_TEXT, out);
                g_bytes_unref(out);
            });
    } catch (...) {
        // Out of memory for the answer: nothing sensible can be sent.
    }
}

void on_socket_closed(SoupWebsocketConnection* socket, gpointer data) noexcept {
    auto* backend = static_cast<LoopbackBackend*>(data);
    std::erase_if(backend->sockets, [socket](const auto& s) { return s.get() == socket; });
}

// The handler checked the Origin header against the application origin before this runs.
void on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket, gpointer data) noexcept {
    auto* backend = static_cast<LoopbackBackend*>(data);
    try {
        // Answers and arguments run to megabytes.
        soup_websocket_connection_set_max_incoming_payload_size(socket, 0);
        g_signal_connect(socket, "message", G_CALLBACK(on_socket_message), backend);
        g_signal_connect(socket, "closed", G_CALLBACK(on_socket_closed), backend);
        backend->sockets.push_back(GObjectPtr<SoupWebsocketConnection>(
            static_cast<SoupWebsocketConnection*>(g_object_ref(socket))));
    } catch (...) {
        soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_SERVER_ERROR, nullptr);
    }
}

gboolean on_stop_signal(gpointer data) noexcept {
    g_main_loop_quit(static_cast<LoopbackBackend*>(data)->loop);
    return G_SOURCE_CONTINUE;
}

std::expected<void, RunError> LoopbackBackend::create_window(const WindowConfig& config) {
    server = GObjectPtr<SoupServer>(soup_server_new(nullptr, nullptr));
    GErrorPtr error;
    if (!soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, error.out()))
        return std::unexpected(RunError{RunError::Kind::Window, error ? error.get()->message : "cannot listen"});
    GSList* uris = soup_server_get_uris(server.get());
    const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (port <= 0) return std::unexpected(RunError{RunError::Kind::Window, "no port to listen on"});

    host = "expenses.localhost:" + std::to_string(port);
    origin = "http://" + host;
    page = page_url(origin, config);
    soup_server_add_websocket_handler(server.get(), kMessagePath, origin.c_str(), nullptr, on_socket, this, nullptr);
    soup_server_add_handler(server.get(), nullptr, on_request, this, nullptr);
    return {};
}

std::expected<void, RunError> LoopbackBackend::run_loop() {
    // What the test needs to stand in for the window: where the page is, and the bridge script
    // exactly as the Windows shell injects it.
    const nlohmann::json ready = {{"url", page}, {"bridge", webview2_bridge_script()}};
    std::fputs((ready.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);

    loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, on_stop_signal, this);
    g_unix_signal_add(SIGINT, on_stop_signal, this);
    g_main_loop_run(loop);
    return {};
}

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<LoopbackServices>(); }

std::unique_ptr<Backend> make_backend(ShellCore& core) { return std::make_unique<LoopbackBackend>(core); }

// The page's test host has no one to show a dialog to: standard error says it all.
void show_startup_failure(const std::string&) {}

bool offer_restore(const std::string&, const std::string&) { return false; }

}  // namespace shell
