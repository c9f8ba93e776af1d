/*
 * Keeps a list of asset servers by path prefix and picks one for a request path; the data folder
 * comes from the platform services, looked up by the application's identifier.
 */
#include "shell.hpp"

#include <utility>

namespace shell {

AppHandle::AppHandle(Context context, std::unique_ptr<PlatformServices> services)
    : context_(std::move(context)), services_(std::move(services)) {}

std::expected<std::string, std::string> AppHandle::app_data_dir() const {
    return services_->data_dir(context_.identity.identifier);
}

void AppHandle::route(std::string prefix, AssetServer server) {
    for (auto& [known, existing] : routes_) {
        if (known == prefix) {
            existing = std::move(server);
            return;
        }
    }
    routes_.emplace_back(std::move(prefix), std::move(server));
}

const AssetServer* AppHandle::route_for(std::string_view path) const {
    // The first match in registration order wins: with "/a" registered before "/a/b", the path
    // "/a/b/c" gets the server of "/a".
    for (const auto& [prefix, server] : routes_)
        if (path.starts_with(prefix)) return &server;
    return nullptr;
}

}  // namespace shell
