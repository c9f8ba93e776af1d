#include "scan/scan_module.hpp"

#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace expenses {
namespace {

// The file in the first folder of the program's search path (its RUNPATH, $ORIGIN expanded) that
// holds it, else `file` as it is. dlopen would search the same from the program, but a sanitizer's
// runtime, which wraps dlopen, searches from its own library instead.
std::string found_in_program_path(const char* file) {
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return file;
    const auto buffer = std::make_unique<std::byte[]>(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.get());
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (dlinfo(program, RTLD_DI_SERINFO, info) != 0) return file;
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + file;
        if (::access(path.c_str(), F_OK) == 0) return path;
    }
    return file;
}

}  // namespace

std::expected<const ScanModule*, std::string> load_scan_module_from(const char* file) {
    // Never closed: the scan's libraries keep state (Tesseract's engines) for the next scan.
    void* handle = dlopen(found_in_program_path(file).c_str(), RTLD_NOW | RTLD_LOCAL);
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
