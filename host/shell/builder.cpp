// The builder the program assembles the shell with: what it registers, then the shell core on
// the platform's services and backend (the one linked into the program).

#include "shell_core.hpp"

#include <utility>

namespace shell {

Builder::Builder() = default;

Builder::~Builder() = default;

Builder& Builder::plugin_opener(bool intercept_links) {
    options_.opener = true;
    options_.intercept_links = intercept_links;
    return *this;
}

Builder& Builder::prepare(SetupFn fn) {
    options_.prepare = std::move(fn);
    return *this;
}

Builder& Builder::setup(SetupFn fn) {
    options_.setup = std::move(fn);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    options_.handler = std::move(handler);
    return *this;
}

std::expected<void, RunError> Builder::run(Context context) {
    core_ = std::make_unique<ShellCore>(std::move(options_), std::move(context), make_platform_services());
    // The backend (its window, web view, toolkit) is gone by the time run returns, so a failure
    // can be shown on its own; the application handle stays with the builder.
    const std::unique_ptr<Backend> backend = make_backend(*core_);
    return core_->run(*backend);
}

}  // namespace shell
