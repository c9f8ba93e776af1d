#include "shell.hpp"

#include <utility>

namespace shell {

AppHandle::AppHandle(Context context, std::unique_ptr<PlatformServices> services)
    : context_(std::move(context)), services_(std::move(services)) {}

std::expected<std::string, std::string> AppHandle::app_data_dir() const {
    return services_->data_dir(context_.identity.identifier);
}

}  // namespace shell
