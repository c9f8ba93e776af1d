#pragma once

namespace expenses::app {

// The whole life of the program: startup, the event loop, and the process status it ends
// with (0 after the window is closed, 101 after any startup failure).
int run();

}  // namespace expenses::app
