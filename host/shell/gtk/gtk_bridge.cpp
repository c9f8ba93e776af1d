// The command bridge: the page's calls arrive as script messages with a reply, are begun one at a
// time through the shell core, and are answered through their reply, a slow one's later from the
// main loop.

#include "gtk_backend.hpp"

#include "glib/owned_bytes.hpp"
#include "navigation.hpp"

namespace shell::gtk {

using glib::GCharPtr;
using glib::GObjectPtr;

namespace {

std::string string_property(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
    if (!v || !jsc_value_is_string(v.get())) return {};
    GCharPtr text(jsc_value_to_string(v.get()));
    return text ? std::string(text.get()) : std::string();
}

// The whole list is megabytes of JSON. Taken from its bytes, an ASCII text becomes a one-byte
// JavaScript string in one pass, where a C string is converted to UTF-16 first; and the text
// is neither measured nor copied on our side.
GObjectPtr<JSCValue> js_string(JSCContext* js, std::string text) {
    GBytes* bytes = glib::owned_bytes(std::move(text));
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(js, bytes));
    g_bytes_unref(bytes);
    return value;
}

// A result goes back as its JSON text, untouched: the web view does not keep the key order of an
// object passed back to the page, while the text does, and a tag in front would cost two more
// copies of megabytes (adding it here, cutting it off in the page before parsing). An error goes
// back as a one-element array holding its text, so it cannot pass for a result.
void send_answer(PendingCall& call, CallResult result) noexcept {
    try {
        JSCContext* js = jsc_value_get_context(call.message.get());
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
        webkit_script_message_reply_return_value(call.reply, envelope.get());
    } catch (...) {
        // Out of memory for a copy of the answer: the call still completes, once.
        webkit_script_message_reply_return_error_message(call.reply, "internal error");
    }
}

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) noexcept {
    auto* backend = static_cast<GtkBackend*>(data);
    try {
        // A call arriving while another begins (the open or save dialog's nested loop) waits for it.
        backend->calls.push(PendingCall(message, reply));
        backend->calls.drain([backend](PendingCall& next) { backend->answer(std::move(next)); });
    } catch (...) {
        webkit_script_message_reply_return_error_message(reply, "internal error");
    }
    return TRUE;
}

bool GtkBackend::may_call(JSCValue* message) const {
    // Only the top frame of the application origin holds the token; the origin check covers
    // a document that somehow kept it across a navigation.
    return jsc_value_is_object(message) && string_property(message, "token") == token && view &&
           is_app_url(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
}

void GtkBackend::answer(PendingCall call) {
    try {
        JSCValue* message = call.message.get();
        if (!may_call(message)) {
            send_answer(call, std::unexpected(std::string("the caller may not use the command bridge")));
            return;
        }
        core.call(string_property(message, "name"), string_property(message, "args"),
                  [call = std::move(call)](CallResult result) mutable { send_answer(call, std::move(result)); });
    } catch (...) {
        // Out of memory reading the call; the page gets a text.
        if (call.reply) send_answer(call, std::unexpected(std::string("internal error")));
    }
}

}  // namespace shell::gtk
