#include "scan/scan_module.hpp"

#include <dlfcn.h>
#include <mutex>

namespace expenses {

std::expected<const ScanModule*, std::string> load_scan_module_from(const char* file) {
    // Never closed: the scan's libraries keep state (Tesseract's engines) for the next scan.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        return std::unexpected(std::string("The receipt scanner cannot be loaded: ") + (error ? error : file));
    }
    auto* module = static_cast<const ScanModule*>(dlsym(handle, scan_module_symbol));
    if (!module)
        return std::unexpected(std::string("The receipt scanner cannot be loaded: ") + file + " has no " +
                               scan_module_symbol);
    return module;
}

std::expected<const ScanModule*, std::string> scan_module() {
    static std::once_flag once;
    static std::expected<const ScanModule*, std::string> module;
    std::call_once(once, [] { module = load_scan_module_from(scan_module_file); });
    return module;
}

}  // namespace expenses
