#pragma once

// Everything a backend supplies below the commands, taken whole by the shell core: the desktop
// services and the per-user data folder. Each backend derives one struct that holds its
// implementations and points `desktop` at them; a new service is a member there and one entry
// in its `desktop`.

#include "platform/desktop.hpp"

#include <expected>
#include <memory>
#include <string>

namespace shell {

struct PlatformServices {
    PlatformServices() = default;
    virtual ~PlatformServices() = default;
    // `desktop` points into the derived struct: it stays where it was made.
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    // The per-user application-data folder joined with `identifier`, or "unknown path".
    virtual std::expected<std::string, std::string> data_dir(const std::string& identifier) const = 0;

    expenses::Desktop desktop;
};

// The services of the backend this program is linked with.
std::unique_ptr<PlatformServices> make_platform_services();

}  // namespace shell
