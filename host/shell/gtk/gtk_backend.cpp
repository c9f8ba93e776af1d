// The GTK window and its web view: the toolkit's start, the window, and the main loop.

#include "gtk_backend.hpp"

#include "bridge_script.hpp"
#include "fontconfig_face.hpp"
#include "navigation.hpp"
#include "page_fonts.hpp"
#include "page_printer.hpp"
#include "rendering.hpp"

#include <array>
#include <cstdio>
#include <random>

namespace shell::gtk {

using glib::GObjectPtr;

namespace {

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

#if EXPENSES_AUTOMATION
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) noexcept {
    // The driver takes over the one window there is; no other is ever made.
    return static_cast<GtkBackend*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
    auto* backend = static_cast<GtkBackend*>(data);
    try {
        WebKitApplicationInfo* info = webkit_application_info_new();
        const auto& identity = backend->core.context().identity;
        webkit_application_info_set_name(info, identity.product_name.c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(identity.version.major),
                                            static_cast<guint64>(identity.version.minor),
                                            static_cast<guint64>(identity.version.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
    } catch (...) {
        // The session works without the name and version.
    }
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), backend);
}
#endif

// The web view asks to be closed (a driver ending its session, or the page's own
// window.close() where WebKit allows it): the window goes, and with it the program.
void on_view_close(WebKitWebView*, gpointer data) noexcept {
    auto* backend = static_cast<GtkBackend*>(data);
    if (backend->window) gtk_widget_destroy(backend->window);
}

// Another start on the same data folder: this window comes forward in its place.
void on_instance_activate(GApplication*, gpointer data) noexcept {
    auto* backend = static_cast<GtkBackend*>(data);
    if (backend->window) gtk_window_present(GTK_WINDOW(backend->window));
}

void on_window_destroy(GtkWidget*, gpointer data) noexcept {
    auto* backend = static_cast<GtkBackend*>(data);
    backend->window = nullptr;
    backend->view = nullptr;
    backend->attach_printer(nullptr);
    // The last (only) window is gone: the loop ends. Before the loop runs, setup failing
    // destroys the window too, and there is no loop to end.
    if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

GtkBackend::GtkBackend(ShellCore& c) : core(c), token(random_token()) {}

GtkBackend::~GtkBackend() { close_window(); }

void GtkBackend::close_window() {
    if (window) gtk_widget_destroy(window);
}

bool GtkBackend::hand_to_running(const std::string& name) {
    if (!g_application_id_is_valid(name.c_str())) return false;
    instance = GObjectPtr<GApplication>(g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(instance.get(), "activate", G_CALLBACK(on_instance_activate), this);
    // Without a session bus there is no telling: GLib then registers it as the only one.
    if (!g_application_register(instance.get(), nullptr, nullptr) || !g_application_get_is_remote(instance.get()))
        return false;
    g_application_activate(instance.get());
    // The request is queued to the bus: it must leave before this program ends.
    if (GObjectPtr<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)})
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    return true;
}

std::expected<void, RunError> GtkBackend::start() {
    const Context& ctx = core.context();
    // The window class and the desktop entry share the identifier, so docks match them.
    g_set_prgname(ctx.identity.identifier.c_str());
    g_set_application_name(ctx.identity.product_name.c_str());
    (void)rendering_choice();  // its variables before GTK starts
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
    web_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
    webkit_web_context_register_uri_scheme(web_context.get(), std::string(kAppScheme).c_str(), on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
#if EXPENSES_AUTOMATION
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
#endif
    return {};
}

std::expected<void, RunError> GtkBackend::create_window(const WindowConfig& config) {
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
    // GPU compositing only where GL runs on a GPU (acceleration.hpp): on software GL it put
    // whole seconds before the first picture, for flat boxes and text that paint cheaply on the CPU.
    if (rendering_choice() == Acceleration::Never)
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    else
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
                                        content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                        EXPENSES_AUTOMATION ? TRUE : FALSE, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    attach_printer(view);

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

    const std::string url = page_url(kAppOrigin, config);
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    // Asked once the web process is on its way: reading fontconfig's configuration takes a
    // while, and the page's first style comes after the web process has started and fetched it.
    if (const auto fonts = generic_font_style(fontconfig_face)) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            fonts->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content.get(), sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    return {};
}

void GtkBackend::attach_printer(WebKitWebView* printed) {
    // The printer is this backend's own service (platform_services.cpp), made before the window.
    if (auto* printer = dynamic_cast<GtkPagePrinter*>(core.app().desktop().page_printer)) printer->attach(printed);
}

std::expected<void, RunError> GtkBackend::run_loop() {
    if (window) gtk_main();
    return {};
}

}  // namespace shell::gtk

namespace shell {

std::unique_ptr<Backend> make_backend(ShellCore& core) { return std::make_unique<gtk::GtkBackend>(core); }

}  // namespace shell
