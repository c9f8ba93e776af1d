#include "acceleration.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace shell {

Acceleration choose_acceleration(std::string_view override_value, bool has_render_node) {
    if (override_value == "always") return Acceleration::Always;
    if (override_value == "never") return Acceleration::Never;
    return has_render_node ? Acceleration::Always : Acceleration::Never;
}

std::vector<std::pair<std::string_view, std::string_view>> environment_for(Acceleration choice) {
    if (choice == Acceleration::Always) return {};
    // WebKit reads the render device from its variable before it would ask an EGL display for one;
    // without a DMA-BUF renderer the device is never opened, so naming none is enough.
    return {{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"}};
}

bool has_render_node(const std::filesystem::path& dri_folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dri_folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view kPrefix = "renderD";
        if (name.size() > kPrefix.size() && name.starts_with(kPrefix) &&
            std::all_of(name.begin() + kPrefix.size(), name.end(),
                        [](unsigned char c) { return std::isdigit(c) != 0; }))
            return true;
    }
    return false;
}

}  // namespace shell
