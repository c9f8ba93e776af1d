#pragma once

// A ZIP file written with libzip. Nothing is written until commit(): then libzip writes the whole
// archive to a temporary file beside the target and renames it over the target, so a failure at
// any point leaves whatever was there before and no partial file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct zip zip_t;

namespace expenses {

// The bytes of one entry, read piece by piece while the archive is written, so that a large
// archive never holds more than one entry's buffer in memory.
class ZipEntrySource {
public:
    virtual ~ZipEntrySource() = default;
    // The entry's size in bytes, known before it is read.
    virtual std::uint64_t size() const = 0;
    virtual std::expected<void, std::string> open() = 0;
    // Fills the front of `into`; answers how many bytes, 0 at the end.
    virtual std::expected<std::size_t, std::string> read(std::span<char> into) = 0;
    virtual void close() noexcept = 0;
};

class ZipArchive {
public:
    // An empty archive to be written at `path` (UTF-8), replacing what is there.
    static std::expected<ZipArchive, std::string> create(const std::string& path);

    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&&) = delete;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    // Drops an archive that was never committed: nothing is written.
    ~ZipArchive();

    // Entry names are UTF-8 with "/" between folders; a name that is not ASCII is marked as UTF-8.
    // `compress`: deflate, else stored (for files that are compressed already, like JPEG or PNG).
    std::expected<void, std::string> add(std::string_view name, std::string bytes, bool compress);
    std::expected<void, std::string> add(std::string_view name, std::unique_ptr<ZipEntrySource> source, bool compress);

    // A folder entry ("receipts/"), present even when nothing is put in it.
    std::expected<void, std::string> add_folder(std::string_view name);

    // Writes the archive. The error names what failed: a source's own error text, or libzip's
    // step with the system's text ("Failure to create temporary file: No such file or directory
    // (os error 2)").
    std::expected<void, std::string> commit();

    // The sources handed to add(), kept alive until commit; public for libzip's callback.
    struct Entry;

private:
    explicit ZipArchive(zip_t* zip);
    std::expected<void, std::string> add_entry(std::string_view name, std::unique_ptr<Entry> entry, bool compress);

    zip_t* zip_ = nullptr;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace expenses
