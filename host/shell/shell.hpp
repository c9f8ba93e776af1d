#pragma once

// The application shell: the one window, its web view, the page's calls into the host and the
// event loop. The program assembles it through `Builder`; what every platform does alike is the
// shell core (shell_core.hpp), and each platform supplies one backend (gtk/ on Linux, win/ on
// Windows, loopback/ for the page's tests in Chromium). Nothing in this header names a GUI
// toolkit, so startup and the core stay free of one.

#include "platform_services.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace shell {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

struct Identity {
    std::string product_name;
    std::string version_text;
    SemVer version;
    std::string identifier;
    std::string package_name;
    std::string authors;
    std::string description;
};

// Sizes in logical pixels; the toolkit scales them for the display.
struct WindowConfig {
    std::string label;
    std::string page;  // path on the application origin
    std::string title;
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool center = false;
    bool zoom_hotkeys = false;
    bool devtools = false;
    bool create_at_start = true;
};

struct AssetResponse {
    std::string body;
    std::string content_type;
    // More response headers, sent as they are (ASCII names and values).
    std::vector<std::pair<std::string, std::string>> headers = {};
};

// Answers one request path of the application origin. Called on the thread that serves
// requests; must be safe to call from any thread.
using AssetServer = std::function<std::expected<AssetResponse, std::string>(std::string_view path)>;

// 32 x 32 pixels, RGBA, rows top to bottom.
struct Icon {
    int width = 0;
    int height = 0;
    const std::uint8_t* rgba = nullptr;
};

// The read-only record handed to the shell once, at start.
struct Context {
    Identity identity;
    std::vector<WindowConfig> windows;
    AssetServer assets;
    Icon default_icon;
};

// The running application as setup and commands see it.
class AppHandle {
public:
    AppHandle(Context context, std::unique_ptr<PlatformServices> services);

    const Context& context() const { return context_; }
    // The per-user application-data folder joined with the identifier, or "unknown path".
    std::expected<std::string, std::string> app_data_dir() const;
    // The desktop services of the backend; the link opener is null unless it was registered
    // with the builder.
    const expenses::Desktop& desktop() const { return services_->desktop; }

    // Shared state, one value per type, alive until the process ends.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        states_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    T* state() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Answers the application origin's paths that start with `prefix` (for example "/receipt/")
    // from `server` instead of the page's files: data the page loads by URL rather than through a
    // call. Registered in setup, before the page can ask; a later registration of the same prefix
    // replaces the earlier one.
    void route(std::string prefix, AssetServer server);
    // The route whose prefix starts `path`, or null.
    const AssetServer* route_for(std::string_view path) const;

private:
    Context context_;
    std::unique_ptr<PlatformServices> services_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    std::vector<std::pair<std::string, AssetServer>> routes_;
};

using SetupFn = std::function<std::expected<void, std::string>(AppHandle&)>;
// A page call's answer: JSON text, or the error's plain text.
using CallResult = std::expected<std::string, std::string>;
// The part of a call that may take seconds, run on the shell's worker; `stop` is requested when
// the window has closed. It holds what it needs and never throws.
using SlowWork = std::move_only_function<CallResult(std::stop_token stop)>;
// Begins one page call by name on the main thread: its answer, or the slow part still to run.
using CommandHandler =
    std::function<std::variant<CallResult, SlowWork>(AppHandle&, std::string_view name, std::string_view args_json)>;

struct RunError {
    enum class Kind {
        Shell,   // the toolkit or the web view could not start
        Window,  // a configured window could not be created
        Setup,   // the setup step failed
    };
    Kind kind = Kind::Shell;
    std::string message;
};

// For a failed start whose standard error nobody sees (a program started from its icon or a
// desktop menu): shows `message` in a dialog titled "Parvella Expenses" with one OK button and
// waits for it. Shows nothing where no dialog can be made (no display); the loopback shell never
// shows one.
void show_startup_failure(const std::string& message);

// The same situation, for a damaged expenses.db with a good backup: shows `message` with the
// buttons "Restore the backup of WHEN" and "Quit" and waits. True for restore; Quit, closing the
// dialog, or no dialog to show is false.
bool offer_restore(const std::string& message, const std::string& when);

// What the program registers with the builder.
struct ShellOptions {
    bool opener = false;
    bool intercept_links = false;
    SetupFn prepare;
    SetupFn setup;
    CommandHandler handler;
};

class ShellCore;

class Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // The system's default handler for URLs; with interception on, qualifying link clicks in the
    // page go there instead of the web view.
    Builder& plugin_opener(bool intercept_links);
    // Runs once the toolkit has started, before any window exists: a step that may have to ask
    // the person in a dialog before the page starts calling. Its failure is a setup failure.
    Builder& prepare(SetupFn fn);
    // Runs once the windows exist, before the event loop.
    Builder& setup(SetupFn fn);
    Builder& invoke_handler(CommandHandler handler);

    // Runs prepare, creates the configured windows, runs setup, then the event loop until the last window
    // is closed. Where another program already runs on the same data folder, brings its window
    // forward instead and returns at once, having run none of it. Returns only after the loop has ended, or with the startup failure. The
    // application handle (and what setup put in it) lives as long as the builder.
    std::expected<void, RunError> run(Context context);

private:
    ShellOptions options_;
    std::unique_ptr<ShellCore> core_;
};

}  // namespace shell
