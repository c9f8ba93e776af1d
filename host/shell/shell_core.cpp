#include "shell_core.hpp"

#include "page_call.hpp"
#include "single_instance.hpp"

#include <exception>
#include <utility>
#include <variant>

namespace shell {

namespace {

std::unique_ptr<PlatformServices> with_opener_if(bool registered, std::unique_ptr<PlatformServices> services) {
    // Without the opener's registration no link leaves the window, whichever way it is asked.
    if (!registered) services->desktop.opener = nullptr;
    return services;
}

std::expected<void, std::string> run_step(const SetupFn& step, AppHandle& app) {
    if (!step) return {};
    try {
        return step(app);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("setup step failed"));
    }
}

}  // namespace

ShellCore::ShellCore(ShellOptions options, Context context, std::unique_ptr<PlatformServices> services)
    : options_(std::move(options)), app_(std::move(context), with_opener_if(options_.opener, std::move(services))) {}

std::expected<void, RunError> ShellCore::run(Backend& backend) {
    // A second start on the same data folder opens nothing, the database included.
    if (const auto folder = app_.app_data_dir();
        folder && backend.hand_to_running(instance_name(context().identity.identifier, *folder)))
        return {};
    if (auto started = backend.start(); !started) return started;
    if (auto prepared = run_step(options_.prepare, app_); !prepared)
        return std::unexpected(RunError{RunError::Kind::Setup, prepared.error()});
    for (const auto& config : context().windows) {
        if (!config.create_at_start) continue;
        if (auto made = backend.create_window(config); !made) return made;
    }
    // Closed while it was being made: the program ends as after any close.
    if (!backend.has_window()) return {};

    if (auto done = run_step(options_.setup, app_); !done) {
        backend.close_window();
        return std::unexpected(RunError{RunError::Kind::Setup, done.error()});
    }
    backend_ = &backend;
    auto ran = backend.run_loop();
    // The window is gone: a slow call still running stops, and none is answered.
    slow_.stop();
    return ran;
}

void ShellCore::call(std::string_view name, std::string_view args_json, Reply reply) {
    std::variant<CallResult, SlowWork> begun = CallResult(std::unexpected(std::string("internal error")));
    try {
        begun = route_page_call(app_, options_.handler, name, args_json);
    } catch (...) {
        // A command that throws has already poisoned what it held; the page gets a text.
    }
    try {
        if (auto* slow = std::get_if<SlowWork>(&begun))
            slow_.push(std::move(*slow), std::move(reply));
        else
            reply(std::move(std::get<CallResult>(begun)));
    } catch (...) {
        // Out of memory queueing the call or answering it; the next call may still be answered.
    }
}

void ShellCore::answer_web_call(std::string_view text, std::move_only_function<void(std::string)> reply) {
    auto parsed = parse_web_call(text);
    if (!parsed) {
        if (parsed.error().id) reply(web_answer(*parsed.error().id, std::unexpected(parsed.error().message)));
        return;
    }
    call(parsed->name, parsed->args,
         [id = parsed->id, reply = std::move(reply)](CallResult result) mutable { reply(web_answer(id, result)); });
}

std::expected<AssetResponse, std::string> ShellCore::asset(std::string_view path) const {
    const AssetServer* routed = app_.route_for(path);
    auto found = routed ? (*routed)(path) : context().assets(path);
    if (found && found->content_type.empty()) found->content_type = "application/octet-stream";
    return found;
}

std::string page_url(std::string_view origin, const WindowConfig& config) {
    const std::string& page = config.page;
    return std::string(origin) + (page.starts_with("/") ? "" : "/") + page;
}

}  // namespace shell
