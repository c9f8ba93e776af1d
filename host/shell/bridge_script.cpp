#include "bridge_script.hpp"

#include "bridge_parts.hpp"

#include <nlohmann/json.hpp>

namespace shell {

namespace {

// `(bridge)(transport, keptList, config);`, as bridge.js describes.
std::string joined(std::string_view transport, const std::string& config) {
    using namespace bridge_parts;
    std::string s;
    s.reserve(kBridge.size() + transport.size() + kKeptList.size() + config.size() + 16);
    s.append("(").append(kBridge).append(")(").append(transport).append(", ").append(kKeptList).append(", ");
    s.append(config).append(");\n");
    return s;
}

}  // namespace

std::string webkit_bridge_script(std::string_view token) {
    const nlohmann::json config = {{"handler", kWebKitBridgeHandler}, {"token", token}};
    return joined(bridge_parts::kWebkit, config.dump());
}

std::string webview2_bridge_script() { return joined(bridge_parts::kWebview2, "null"); }

}  // namespace shell
