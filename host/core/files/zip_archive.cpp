#include "files/zip_archive.hpp"

#include "platform/platform.hpp"

#include <zip.h>

#include <cstring>
#include <ctime>
#include <exception>
#include <utility>

namespace expenses {

struct ZipArchive::Entry {
    std::string bytes;                        // the entry's bytes, when it has no source
    std::unique_ptr<ZipEntrySource> source;   // else read while the archive is written
    zip_error_t error{};
    std::string failure;                      // the source's own error text, when it failed
    Entry() { zip_error_init(&error); }
    ~Entry() { zip_error_fini(&error); }
};

namespace {

// libzip's words for the step that failed and, for a system error, the system's text as every
// other write here reports it: "Failure to create temporary file: DESCRIPTION (os error N)".
std::string zip_error_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    std::string step = text ? text : "unknown ZIP error";
    if (zip_error_system_type(error) != ZIP_ET_SYS) return step;
    step = step.substr(0, step.find(": "));
    const int code = zip_error_code_system(error);
#ifdef _WIN32
    // libzip's Windows files give errno for a few system errors and 10000 + the code for the rest.
    if (code >= 10000) return step + ": " + os_error_text(code - 10000);
    return step + ": " + std::strerror(code);
#else
    return step + ": " + os_error_text(code);
#endif
}

// libzip's view of a ZipEntrySource. It runs inside libzip's C code: nothing may be thrown out of it.
zip_int64_t source_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) noexcept {
    auto* entry = static_cast<ZipArchive::Entry*>(user);
    auto failed = [entry](std::string text) -> zip_int64_t {
        if (entry->failure.empty()) entry->failure = std::move(text);
        zip_error_set(&entry->error, ZIP_ER_READ, 0);
        return -1;
    };
    try {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            if (auto opened = entry->source->open(); !opened) return failed(opened.error());
            return 0;
        case ZIP_SOURCE_READ: {
            auto got = entry->source->read(std::span<char>(static_cast<char*>(data), static_cast<std::size_t>(len)));
            if (!got) return failed(got.error());
            return static_cast<zip_int64_t>(*got);
        }
        case ZIP_SOURCE_CLOSE:
            entry->source->close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &entry->error);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = entry->source->size();
            st->mtime = std::time(nullptr);
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&entry->error, data, len);
        case ZIP_SOURCE_FREE:
            return 0;  // the entry belongs to the archive object
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&entry->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("reading an entry failed");
    }
}

}  // namespace

ZipArchive::ZipArchive(zip_t* zip) : zip_(zip) {}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : zip_(std::exchange(other.zip_, nullptr)), entries_(std::move(other.entries_)) {}

ZipArchive::~ZipArchive() {
    if (zip_) zip_discard(zip_);
}

std::expected<ZipArchive, std::string> ZipArchive::create(const std::string& path) {
    // Truncated: what is at the path now is never read, only replaced on commit.
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(text));
    }
    return ZipArchive(zip);
}

std::expected<void, std::string> ZipArchive::add_entry(std::string_view name, std::unique_ptr<Entry> entry,
                                                       bool compress) {
    zip_source_t* source = entry->source
                               ? zip_source_function(zip_, source_callback, entry.get())
                               : zip_source_buffer(zip_, entry->bytes.data(), entry->bytes.size(), 0);
    if (!source) return std::unexpected(zip_error_text(zip_get_error(zip_)));
    const std::string owned_name(name);
    const zip_int64_t index = zip_file_add(zip_, owned_name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return std::unexpected(zip_error_text(zip_get_error(zip_)));
    }
    entries_.push_back(std::move(entry));
    const zip_int32_t method = compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), method, 0) != 0)
        return std::unexpected(zip_error_text(zip_get_error(zip_)));
    return {};
}

std::expected<void, std::string> ZipArchive::add(std::string_view name, std::string bytes, bool compress) {
    auto entry = std::make_unique<Entry>();
    entry->bytes = std::move(bytes);
    return add_entry(name, std::move(entry), compress);
}

std::expected<void, std::string> ZipArchive::add(std::string_view name, std::unique_ptr<ZipEntrySource> source,
                                                 bool compress) {
    auto entry = std::make_unique<Entry>();
    entry->source = std::move(source);
    return add_entry(name, std::move(entry), compress);
}

std::expected<void, std::string> ZipArchive::add_folder(std::string_view name) {
    const std::string owned_name(name);
    if (zip_dir_add(zip_, owned_name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
        return std::unexpected(zip_error_text(zip_get_error(zip_)));
    return {};
}

std::expected<void, std::string> ZipArchive::commit() {
    if (zip_close(zip_) == 0) {
        zip_ = nullptr;
        return {};
    }
    // A source's own words say more than libzip's "Read error".
    for (const auto& entry : entries_) {
        if (!entry->failure.empty()) return std::unexpected(entry->failure);
    }
    return std::unexpected(zip_error_text(zip_get_error(zip_)));
}

}  // namespace expenses
