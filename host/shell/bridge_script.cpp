#include "bridge_script.hpp"

#include "bridge_parts.hpp"
#include "commands/dispatch.hpp"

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

// The calls the host runs on its worker (the command table's slow ones): each settles when its
// answer comes, and the calls after it do not wait for it.
nlohmann::json slow_calls() {
    nlohmann::json names = nlohmann::json::array();
    for (std::string_view name : expenses::slow_command_names()) names.push_back(name);
    return names;
}

}  // namespace

std::string webkit_bridge_script(std::string_view token) {
    const nlohmann::json config = {{"handler", kWebKitBridgeHandler}, {"token", token}, {"slow", slow_calls()}};
    return joined(bridge_parts::kWebkit, config.dump());
}

std::string webview2_bridge_script() {
    const nlohmann::json config = {{"slow", slow_calls()}};
    return joined(bridge_parts::kWebview2, config.dump());
}

}  // namespace shell
