#pragma once

// The shell on GTK 3 and WebKitGTK: one window, a web view serving the embedded page on a
// custom secure scheme (gtk_assets.cpp), where it may navigate (gtk_navigation.cpp), the
// command bridge over a script message handler with replies (gtk_bridge.cpp), and the GTK main
// loop. Every GLib callback here catches everything: nothing may unwind into C.

#include "glib/gobject_ptr.hpp"
#include "glib/post_to_main.hpp"
#include "shell_core.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#ifndef EXPENSES_AUTOMATION
#define EXPENSES_AUTOMATION 0
#endif

namespace shell::gtk {

// One page call waiting for the main thread; it holds its reply until it is answered.
struct PendingCall {
    glib::GObjectPtr<JSCValue> message;
    WebKitScriptMessageReply* reply = nullptr;

    PendingCall(JSCValue* m, WebKitScriptMessageReply* r)
        : message(glib::GObjectPtr<JSCValue>::ref(m)), reply(webkit_script_message_reply_ref(r)) {}
    PendingCall(PendingCall&& o) noexcept : message(std::move(o.message)), reply(std::exchange(o.reply, nullptr)) {}
    PendingCall& operator=(PendingCall&&) = delete;
    PendingCall(const PendingCall&) = delete;
    ~PendingCall() {
        if (reply) webkit_script_message_reply_unref(reply);
    }
};

class GtkBackend final : public Backend {
public:
    explicit GtkBackend(ShellCore& core);
    ~GtkBackend() override;

    bool hand_to_running(const std::string& instance) override;
    std::expected<void, RunError> start() override;
    std::expected<void, RunError> create_window(const WindowConfig& config) override;
    bool has_window() const override { return window != nullptr; }
    void close_window() override;
    std::expected<void, RunError> run_loop() override;
    void post(std::function<void()> task) override { glib::post_to_main(std::move(task)); }

    // gtk_bridge.cpp: one page call, answered through its reply now or, for a slow call, from the
    // main loop once the worker has its answer.
    void answer(PendingCall call);
    bool may_call(JSCValue* message) const;
    // Gives the PDF printer the web view to print (null when the window is gone).
    void attach_printer(WebKitWebView* printed);

    ShellCore& core;
    std::string token;
    glib::GObjectPtr<GApplication> instance;  // holds the data folder's name on the session bus
    glib::GObjectPtr<WebKitWebContext> web_context;
    GtkWidget* window = nullptr;    // owned by GTK's toplevel list
    WebKitWebView* view = nullptr;  // owned by the window
    CallQueue<PendingCall> calls;
};

// gtk_assets.cpp: answers the application scheme's requests from the asset table.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer backend) noexcept;
// gtk_navigation.cpp: what the web view may load, show, or hand to the system.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer backend) noexcept;
// gtk_bridge.cpp: a page call arriving from the bridge script.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer backend) noexcept;

}  // namespace shell::gtk
