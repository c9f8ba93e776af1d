/*
 * Picks the rendering mode on the first call, keeps it for later calls, and exports the
 * environment variables that go with it.
 */
#include "rendering.hpp"

#include <glib.h>

#include <string>

namespace shell::gtk {

Acceleration rendering_choice() {
    static const Acceleration choice = [] {
        const char* requested = g_getenv("PARVELLA_HARDWARE_ACCELERATION");
        const Acceleration chosen = choose_acceleration(requested ? requested : "", has_render_node("/dev/dri"));
        // FALSE leaves a variable that is already set at its existing value.
        for (const auto& [name, value] : environment_for(chosen))
            g_setenv(std::string(name).c_str(), std::string(value).c_str(), FALSE);
        return chosen;
    }();
    return choice;
}

}  // namespace shell::gtk
