#include "single_instance.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace shell {

std::string instance_name(std::string_view identifier, std::string_view data_dir) {
    std::filesystem::path folder{std::u8string(data_dir.begin(), data_dir.end())};
    std::error_code ec;
    // The folder may not exist yet (a first start): its missing end is taken as written.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    if (ec) canonical = folder.lexically_normal();
    if (!canonical.has_filename() && canonical.has_relative_path()) canonical = canonical.parent_path();
    // FNV-1a over the path's bytes: stable across runs and builds, which std::hash need not be.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char8_t c : canonical.generic_u8string()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char element[20];
    std::snprintf(element, sizeof element, ".d%016llx", static_cast<unsigned long long>(hash));
    return std::string(identifier) + element;
}

}  // namespace shell
