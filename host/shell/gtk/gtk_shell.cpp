// The shell on GTK 3 and WebKitGTK: one window, a web view serving the embedded page on a
// custom secure scheme, the command bridge over a script message handler with replies, and
// the GTK main loop. Every GLib callback here catches everything: nothing may unwind into C.

#include "shell.hpp"

#include "basic_app_handle.hpp"
#include "bridge_script.hpp"
#include "gobject_ptr.hpp"
#include "navigation.hpp"
#include "page_call.hpp"
#include "save_dialog.hpp"
#include "url_opener.hpp"
#include "user_data_dir.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <utility>

#ifndef EXPENSES_AUTOMATION
#define EXPENSES_AUTOMATION 0
#endif

namespace shell {

namespace {

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

std::string random_token() {
    std::random_device rd;
    std::array<unsigned, 4> words{rd(), rd(), rd(), rd()};
    std::string out;
    char buf[9];
    for (unsigned w : words) {
        std::snprintf(buf, sizeof buf, "%08x", w);
        out += buf;
    }
    return out;
}

std::string string_property(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
    if (!v || !jsc_value_is_string(v.get())) return {};
    GCharPtr text(jsc_value_to_string(v.get()));
    return text ? std::string(text.get()) : std::string();
}

bool has_string_property(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
    return v && jsc_value_is_string(v.get());
}

// Bytes that own the text they hold, so a large body is handed on without a copy.
GBytes* owned_bytes(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                      [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

// The whole list is megabytes of JSON. Taken from its bytes, an ASCII text becomes a one-byte
// JavaScript string in one pass, where a C string is converted to UTF-16 first; and the text
// is neither measured nor copied on our side.
GObjectPtr<JSCValue> js_string(JSCContext* js, std::string text) {
    GBytes* bytes = owned_bytes(std::move(text));
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(js, bytes));
    g_bytes_unref(bytes);
    return value;
}

}  // namespace

// One page call waiting for the main thread while another command is still running.
struct PendingCall {
    GObjectPtr<JSCValue> message;
    WebKitScriptMessageReply* reply;
};

using GtkAppHandle = BasicAppHandle<gtk::GtkSaveDialog, gtk::GioUrlOpener, gtk::user_data_dir>;

struct Builder::State {
    bool opener = false;
    bool intercept_links = false;
    SetupFn setup;
    CommandHandler handler;

    std::unique_ptr<GtkAppHandle> app;
    std::string token = random_token();
    GObjectPtr<WebKitWebContext> web_context;
    GtkWidget* window = nullptr;     // owned by GTK's toplevel list
    WebKitWebView* view = nullptr;   // owned by the window

    // Commands run one at a time: calls that arrive while one is in progress (the save
    // dialog runs a nested loop) wait here in order.
    bool busy = false;
    std::deque<PendingCall> pending;

    ~State() {
        for (auto& call : pending) webkit_script_message_reply_unref(call.reply);
    }

    std::expected<std::string, std::string> call(JSCValue* message);
    void answer(JSCValue* message, WebKitScriptMessageReply* reply);
    void drain();
    std::expected<void, RunError> create_window(const WindowConfig& config);
};

namespace {

// ---- asset requests ---------------------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    try {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::expected<AssetResponse, std::string> asset = std::unexpected(std::string("not the application origin"));
        if (uri && is_app_url(uri)) asset = st->app->context().assets(path ? path : "");
        if (!asset) {
            GErrorPtr error;
            g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error.get());
            return;
        }
        GBytes* bytes = owned_bytes(std::move(asset->body));
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
        g_bytes_unref(bytes);
        GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
        const std::string& type = asset->content_type;
        webkit_uri_scheme_response_set_content_type(response.get(),
                                                    type.empty() ? "application/octet-stream" : type.c_str());
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
        // Scripts see only HTTP headers (fetch, XHR): give them the type too, and nothing more:
        // no content security policy is configured.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type",
                                     type.empty() ? "application/octet-stream" : type.c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    } catch (...) {
        GErrorPtr error;
        g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
        webkit_uri_scheme_request_finish_error(request, error.get());
    }
}

// ---- navigation ----------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    try {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Show what can be shown; nothing is ever downloaded.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        auto* nav_decision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav_decision);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        const guint mods = webkit_navigation_action_get_modifiers(action);
        Navigation nav{
            .url = uri ? uri : "",
            .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
            .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                          webkit_navigation_action_is_user_gesture(action),
            .mouse_button = webkit_navigation_action_get_mouse_button(action),
            .ctrl = (mods & GDK_CONTROL_MASK) != 0,
            .shift = (mods & GDK_SHIFT_MASK) != 0,
            .alt = (mods & GDK_MOD1_MASK) != 0,
            .meta = (mods & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
        };
        switch (decide_navigation(nav, st->intercept_links)) {
        case NavigationDecision::Load:
            webkit_policy_decision_use(decision);
            break;
        case NavigationDecision::OpenExternally:
            webkit_policy_decision_ignore(decision);
            if (auto* opener = st->app->opener()) (void)opener->open_url(std::string(nav.url));
            break;
        case NavigationDecision::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
        }
    } catch (...) {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// ---- command bridge ------------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    try {
        if (st->busy) {
            st->pending.push_back(PendingCall{GObjectPtr<JSCValue>::ref(message), webkit_script_message_reply_ref(reply)});
            return TRUE;
        }
        st->answer(message, reply);
        st->drain();
    } catch (...) {
        webkit_script_message_reply_return_error_message(reply, "internal error");
    }
    return TRUE;
}

// ---- automation ----------------------------------------------------------------------------

#if EXPENSES_AUTOMATION
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) noexcept {
    // The driver takes over the one window there is; no other is ever made.
    return static_cast<Builder::State*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    try {
        WebKitApplicationInfo* info = webkit_application_info_new();
        const auto& identity = st->app->context().identity;
        webkit_application_info_set_name(info, identity.product_name.c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(identity.version.major),
                                            static_cast<guint64>(identity.version.minor),
                                            static_cast<guint64>(identity.version.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
    } catch (...) {
        // The session works without the name and version.
    }
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), st);
}
#endif

// The web view asks to be closed (a driver ending its session, or the page's own
// window.close() where WebKit allows it): the window goes, and with it the program.
void on_view_close(WebKitWebView*, gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    if (st->window) gtk_widget_destroy(st->window);
}

void on_window_destroy(GtkWidget*, gpointer data) noexcept {
    auto* st = static_cast<Builder::State*>(data);
    st->window = nullptr;
    st->view = nullptr;
    // The last (only) window is gone: the loop ends. Before the loop runs, setup failing
    // destroys the window too, and there is no loop to end.
    if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

std::expected<std::string, std::string> Builder::State::call(JSCValue* message) {
    // Only the top frame of the application origin holds the token; the origin check covers
    // a document that somehow kept it across a navigation.
    if (!jsc_value_is_object(message) || string_property(message, "token") != token || !view ||
        !is_app_url(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : ""))
        return std::unexpected(std::string("the caller may not use the command bridge"));

    std::optional<std::string> url;
    if (has_string_property(message, "url")) url = string_property(message, "url");
    return route_page_call(*app, handler, string_property(message, "name"), string_property(message, "args"), url);
}

void Builder::State::answer(JSCValue* message, WebKitScriptMessageReply* reply) {
    busy = true;
    std::expected<std::string, std::string> result = std::unexpected(std::string("internal error"));
    try {
        result = call(message);
    } catch (...) {
        // A command that throws has already poisoned what it held; the page gets a text.
    }
    busy = false;

    // A result goes back as its JSON text, untouched: the web view does not keep the key order
    // of an object passed back to the page, while the text does, and a tag in front would cost
    // two more copies of megabytes (adding it here, cutting it off in the page before parsing).
    // An error goes back as a one-element array holding its text, so it cannot pass for a result.
    try {
        JSCContext* js = jsc_value_get_context(message);
        GObjectPtr<JSCValue> envelope;
        if (result) {
            envelope = js_string(js, std::move(*result));
        } else {
            GObjectPtr<JSCValue> text = js_string(js, std::move(result.error()));
            GPtrArray* items = g_ptr_array_new();
            g_ptr_array_add(items, text.get());
            envelope = GObjectPtr<JSCValue>(jsc_value_new_array_from_garray(js, items));
            g_ptr_array_unref(items);
        }
        webkit_script_message_reply_return_value(reply, envelope.get());
    } catch (...) {
        // Out of memory for a copy of the answer: the call still completes, once.
        webkit_script_message_reply_return_error_message(reply, "internal error");
    }
}

void Builder::State::drain() {
    while (!busy && !pending.empty()) {
        PendingCall next = std::move(pending.front());
        pending.pop_front();
        answer(next.message.get(), next.reply);
        webkit_script_message_reply_unref(next.reply);
    }
}

std::expected<void, RunError> Builder::State::create_window(const WindowConfig& config) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content.get(), std::string(kWebKitBridgeHandler).c_str(), nullptr))
        return std::unexpected(RunError{RunError::Kind::Window, "cannot register the command bridge"});
    g_signal_connect(content.get(), ("script-message-with-reply-received::" + std::string(kWebKitBridgeHandler)).c_str(),
                     G_CALLBACK(on_script_message), this);
    WebKitUserScript* script = webkit_user_script_new(
        webkit_bridge_script(token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), config.devtools ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    // The page is flat boxes and text, cheap to paint on the CPU. Composited rendering first
    // sets up GL in the web process and compiles its shaders before the first picture (whole
    // seconds on software GL), and buys this page nothing a person would see.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
                                        content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                        EXPENSES_AUTOMATION ? TRUE : FALSE, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
    GtkWindow* win = GTK_WINDOW(window);
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, static_cast<gint>(config.width), static_cast<gint>(config.height));
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(config.min_width);
    hints.min_height = static_cast<gint>(config.min_height);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(win, config.resizable ? TRUE : FALSE);
    gtk_window_set_position(win, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    const std::string& page = config.page;
    const std::string url = std::string(kAppOrigin) + (page.starts_with("/") ? "" : "/") + page;
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return {};
}

Builder::Builder() : state_(std::make_unique<State>()) {}

Builder::~Builder() {
    if (state_ && state_->window) gtk_widget_destroy(state_->window);
}

Builder& Builder::plugin_opener(bool intercept_links) {
    state_->opener = true;
    state_->intercept_links = intercept_links;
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
    st.app = std::make_unique<GtkAppHandle>(std::move(context));
    if (st.opener) st.app->enable_opener();
    const Context& ctx = st.app->context();

    // The window class and the desktop entry share the identifier, so docks match them.
    g_set_prgname(ctx.identity.identifier.c_str());
    g_set_application_name(ctx.identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(RunError{RunError::Kind::Shell, "cannot open the display"});

    if (ctx.default_icon.rgba) {
        GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(ctx.default_icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                                            ctx.default_icon.width, ctx.default_icon.height,
                                                            ctx.default_icon.width * 4, nullptr, nullptr));
        gtk_window_set_default_icon(icon.get());
    }

    // The page keeps nothing in the web view's own storage, so none is kept on disk: the data
    // folder holds expenses.db alone, and it is setup that creates it.
    st.web_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
    webkit_web_context_register_uri_scheme(st.web_context.get(), std::string(kAppScheme).c_str(), on_scheme_request,
                                           &st, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(st.web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
#if EXPENSES_AUTOMATION
    webkit_web_context_set_automation_allowed(st.web_context.get(), TRUE);
    g_signal_connect(st.web_context.get(), "automation-started", G_CALLBACK(on_automation_started), &st);
#endif

    for (const auto& config : ctx.windows) {
        if (!config.create_at_start) continue;
        if (auto made = st.create_window(config); !made) return std::unexpected(made.error());
    }

    if (st.setup) {
        std::expected<void, std::string> done = std::unexpected(std::string("setup step failed"));
        try {
            done = st.setup(*st.app);
        } catch (const std::exception& e) {
            done = std::unexpected(std::string(e.what()));
        }
        if (!done) {
            if (st.window) gtk_widget_destroy(st.window);
            return std::unexpected(RunError{RunError::Kind::Setup, done.error()});
        }
    }

    if (st.window) gtk_main();
    return {};
}

// Started from a desktop or a terminal, the reason is on standard error; no dialog is shown.
void show_startup_failure(const std::string&) {}

}  // namespace shell
