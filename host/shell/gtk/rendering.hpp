#pragma once

#include "acceleration.hpp"

namespace shell::gtk {

// How this process renders (acceleration.hpp), decided once, before GTK starts: the variables
// that go with painting on the CPU must be in the environment by then, and the web process
// inherits them. Call it before gtk_init wherever GTK may first start.
Acceleration rendering_choice();

}  // namespace shell::gtk
