#pragma once

// How the Linux window renders its page: composited on the GPU through GL, or painted on the CPU.
//
// The rule. PARVELLA_HARDWARE_ACCELERATION=always or =never decides when set to one of those.
// Otherwise a machine with a GPU the GL stack can drive (a DRM render node, /dev/dri/renderD*)
// gets WebKitGTK's own compositing, which animates more smoothly and costs little to set up on
// hardware GL; a machine without one (a virtual machine, a server, Xvfb) would get GL in
// software (Mesa's llvmpipe), where setting up the compositor before the first picture made
// start-up 3.2 times as long (bench/launch-bench.js): it paints on the CPU instead.

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

enum class Acceleration { Never, Always };

// The rule above: `override_value` is the variable's value (empty when unset).
Acceleration choose_acceleration(std::string_view override_value, bool has_render_node);

// The variables to set for `choice` before the toolkit starts, where the person has not set them:
// painting on the CPU needs no GL, so neither GTK (its GLX probe of the screen's visuals) nor
// WebKit (its DMA-BUF renderer, and the EGL display the window's process opened only to find a
// render device for it) should set it up first. The web process still opens an EGL display as
// it starts (it aborts without one), so Mesa still loads there.
std::vector<std::pair<std::string_view, std::string_view>> environment_for(Acceleration choice);

// Whether `dri_folder` holds a render node (an entry named renderD<number>).
bool has_render_node(const std::filesystem::path& dri_folder);

}  // namespace shell
