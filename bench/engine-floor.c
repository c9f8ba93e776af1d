/*
 * The least a WebKitGTK window can do at start-up, for scale in bench/launch-bench.js --floor:
 * a GTK 3 window of the program's size with one web view, set up as the program sets up its
 * own when it paints on the CPU (no compositing, no DMA-BUF renderer, no GDK GL, no render
 * device looked up through EGL, an ephemeral context), showing a small page of flat boxes and
 * a few lines of text given as a string. No database, no bridge, no scripts: whatever the
 * program takes beyond this is its own. Given a file, it shows that HTML instead (the launch
 * bench's "snapshot": a static copy of the program's own first picture).
 *
 *   cc -O2 -o engine-floor engine-floor.c $(pkg-config --cflags --libs webkit2gtk-4.1)
 *   ./engine-floor [PAGE.html]
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "body{margin:0;font:14px sans-serif;background:#f3f4f6;display:flex;height:100vh}"
    "aside{width:300px;background:#fff;border-right:1px solid #e5e7eb;padding:16px}"
    "main{flex:1;padding:24px}h2{color:#001E7D;font-size:18px}"
    ".tile{display:inline-block;background:#fff;border-radius:12px;padding:18px;margin-right:12px;width:180px}"
    "</style></head><body><aside><b>Expenses</b><p>Office supplies</p><p>Travel</p><p>Software</p></aside>"
    "<main><h2>Expense summary</h2><div class=tile>$1,234.00<br>This month</div>"
    "<div class=tile>$12,345.00<br>This year</div><div class=tile>$123,456.00<br>All time</div></main>"
    "</body></html>";

int main(int argc, char** argv) {
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
    gtk_init(&argc, &argv);
    gchar* page = NULL;
    if (argc > 1 && !g_file_get_contents(argv[1], &page, NULL, NULL)) return 1;

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
    g_object_unref(settings);
    g_object_unref(context);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Engine floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);

    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page ? page : kPage, "about:blank");
    g_free(page);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
