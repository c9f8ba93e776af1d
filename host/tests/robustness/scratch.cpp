/*
 * Reads a folder tree into a map that compares with ==; an unreadable file keeps its entry under a
 * marker, so it still counts as present.
 */
#include "scratch.hpp"

#include <filesystem>

namespace robustness {

namespace fs = std::filesystem;

std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        entries[name] = entry.is_directory() ? "<dir>" : read_file(entry.path().string()).value_or("<unreadable>");
    }
    return entries;
}

}  // namespace robustness
