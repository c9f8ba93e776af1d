// The shell on Windows. The window on WebView2 is not built yet: until it is, running the
// program reports that and ends with the startup-failure status, never pretending to work.
// The WebView2 backend replaces this file; the services it needs are in services.hpp.
#include "shell.hpp"

#include <utility>

namespace shell {

struct Builder::State {
    bool opener = false;
    bool intercept_links = false;
    SetupFn setup;
    CommandHandler handler;
};

Builder::Builder() : state_(std::make_unique<State>()) {}

Builder::~Builder() = default;

Builder& Builder::plugin_opener(bool intercept_links) {
    state_->opener = true;
    state_->intercept_links = intercept_links;
    return *this;
}

Builder& Builder::setup(SetupFn fn) {
    state_->setup = std::move(fn);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    state_->handler = std::move(handler);
    return *this;
}

std::expected<void, RunError> Builder::run(Context) {
    return std::unexpected(RunError{RunError::Kind::Shell, "the Windows window (WebView2) is not built yet"});
}

}  // namespace shell
