// A shell for testing the page in Chromium: the program's own startup, context, setup and
// commands, with the window replaced by a server on the loopback interface. It serves the page
// on http://expenses.localhost:PORT/ (Chromium sends every *.localhost name to loopback) by
// the same asset table, and carries WebView2's web messages over a WebSocket on that origin,
// so the bridge script of the Windows shell runs as it is. A stand-in for
// `window.chrome.webview` (tests/chromium/) connects to it. The export's dialog always counts
// as cancelled and no link is opened. Once it listens it prints one line of JSON on standard
// output: the page's address and the bridge script. Ends on SIGTERM or SIGINT.

#include "shell.hpp"

#include "basic_app_handle.hpp"
#include "bridge_script.hpp"
#include "gtk/gobject_ptr.hpp"
#include "page_call.hpp"
#include "gtk/user_data_dir.hpp"

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace shell {

namespace {

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

constexpr const char* kMessagePath = "/.webview";

class CancelledDialog final : public expenses::SaveDialog {
public:
    std::optional<std::string> choose_save_path(const std::string&) override { return std::nullopt; }
};

class NoOpener final : public expenses::UrlOpener {
public:
    std::expected<void, std::string> open_url(const std::string&) override {
        return std::unexpected(std::string("this test host opens no links"));
    }
};

using LoopbackAppHandle = BasicAppHandle<CancelledDialog, NoOpener, gtk::user_data_dir>;

GBytes* owned_bytes(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                      [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

}  // namespace

struct Builder::State {
    bool opener = false;
    SetupFn setup;
    CommandHandler handler;

    std::unique_ptr<LoopbackAppHandle> app;
    GObjectPtr<SoupServer> server;
    std::string host;    // expenses.localhost:PORT, the only Host header answered
    std::string origin;  // http:// and the host
    std::vector<GObjectPtr<SoupWebsocketConnection>> sockets;
    GMainLoop* loop = nullptr;

    ~State() {
        if (loop) g_main_loop_unref(loop);
    }

    std::expected<void, RunError> listen();
};

namespace {

void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    try {
        // Another name for this address (a rebinding attack, a mistyped URL) is not the origin.
        const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
        if (!host || st->host != host) {
            soup_server_message_set_status(msg, SOUP_STATUS_MISDIRECTED_REQUEST, nullptr);
            return;
        }
        const char* method = soup_server_message_get_method(msg);
        if (std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
            soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
            return;
        }
        const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
        auto asset = st->app->context().assets(path ? path : "");
        if (!asset) {
            soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
            return;
        }
        const std::string& type = asset->content_type;
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Type",
                                     type.empty() ? "application/octet-stream" : type.c_str());
        GBytes* body = owned_bytes(std::move(asset->body));
        soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
        g_bytes_unref(body);
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    } catch (...) {
        soup_server_message_set_status(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
    }
}

// One web message, answered on the socket it came by, as WebView2 answers the top document.
void on_socket_message(SoupWebsocketConnection* socket, gint type, GBytes* message, gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    try {
        if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
        auto call = parse_web_call(std::string_view(bytes ? bytes : "", size));
        std::string answer;
        if (call) {
            std::expected<std::string, std::string> outcome = std::unexpected(std::string("internal error"));
            try {
                outcome = route_page_call(*st->app, st->handler, call->name, call->args, call->url);
            } catch (...) {
                // A command that throws has already poisoned what it held; the page gets a text.
            }
            answer = web_answer(call->id, outcome);
        } else if (call.error().id) {
            answer = web_answer(*call.error().id, std::unexpected(call.error().message));
        } else {
            return;
        }
        GBytes* out = owned_bytes(std::move(answer));
        soup_websocket_connection_send_message(socket, SOUP_WEBSOCKET_DATA_TEXT, out);
        g_bytes_unref(out);
    } catch (...) {
        // Out of memory for the answer: nothing sensible can be sent.
    }
}

void on_socket_closed(SoupWebsocketConnection* socket, gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    std::erase_if(st->sockets, [socket](const auto& s) { return s.get() == socket; });
}

// The handler checked the Origin header against the application origin before this runs.
void on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket, gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    try {
        // Answers and arguments run to megabytes.
        soup_websocket_connection_set_max_incoming_payload_size(socket, 0);
        g_signal_connect(socket, "message", G_CALLBACK(on_socket_message), st);
        g_signal_connect(socket, "closed", G_CALLBACK(on_socket_closed), st);
        st->sockets.push_back(GObjectPtr<SoupWebsocketConnection>(
            static_cast<SoupWebsocketConnection*>(g_object_ref(socket))));
    } catch (...) {
        soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_SERVER_ERROR, nullptr);
    }
}

gboolean on_stop_signal(gpointer data) noexcept {
    g_main_loop_quit(static_cast<Builder::State*>(data)->loop);
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::expected<void, RunError> Builder::State::listen() {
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
    soup_server_add_websocket_handler(server.get(), kMessagePath, origin.c_str(), nullptr, on_socket, this, nullptr);
    soup_server_add_handler(server.get(), nullptr, on_request, this, nullptr);
    return {};
}

Builder::Builder() : state_(std::make_unique<State>()) {}

Builder::~Builder() = default;

Builder& Builder::plugin_opener(bool /*intercept_links*/) {
    state_->opener = true;
    return *this;
}

Builder& Builder::setup(SetupFn fn) {
    state_->setup = std::move(fn);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    state_->handler = std::move(handler);
    return *this;
}

std::expected<void, RunError> Builder::run(Context context) {
    State& st = *state_;
    st.app = std::make_unique<LoopbackAppHandle>(std::move(context));
    if (st.opener) st.app->enable_opener();

    // The server stands where the window would: it exists before setup runs.
    if (auto listening = st.listen(); !listening) return std::unexpected(listening.error());

    if (st.setup) {
        std::expected<void, std::string> done = std::unexpected(std::string("setup step failed"));
        try {
            done = st.setup(*st.app);
        } catch (const std::exception& e) {
            done = std::unexpected(std::string(e.what()));
        }
        if (!done) return std::unexpected(RunError{RunError::Kind::Setup, done.error()});
    }

    // What the test needs to stand in for the window: where the page is, and the bridge script
    // exactly as the Windows shell injects it.
    const auto& windows = st.app->context().windows;
    const std::string page = windows.empty() ? "/" : windows.front().page;
    const nlohmann::json ready = {{"url", st.origin + (page.starts_with("/") ? "" : "/") + page},
                                  {"bridge", webview2_bridge_script()}};
    std::fputs((ready.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);

    st.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, on_stop_signal, &st);
    g_unix_signal_add(SIGINT, on_stop_signal, &st);
    g_main_loop_run(st.loop);
    return {};
}

void show_startup_failure(const std::string&) {}

}  // namespace shell
