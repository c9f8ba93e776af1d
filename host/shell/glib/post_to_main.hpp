#pragma once

// A task for the thread that runs GLib's default main context (the UI thread), posted from any
// thread. An idle source, never g_main_context_invoke: that may run the task on the calling thread
// when it can acquire the context.

#include <glib.h>

#include <functional>
#include <utility>

namespace shell::glib {

inline void post_to_main(std::function<void()> task) {
    auto* held = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (...) {
                // Nothing may unwind into GLib; the task's own answer is lost with it.
            }
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace shell::glib
