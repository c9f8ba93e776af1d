#pragma once

#include "embedded.hpp"
#include "shell.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace expenses::app {

// The page files, still compressed; every request decompresses afresh into its own buffer,
// so one table serves any thread without locking.
class AssetTable {
public:
    explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

    // Answers a request path of the application origin: the exact file, else path + ".html",
    // path + "/index.html", and finally index.html.
    std::expected<shell::AssetResponse, std::string> serve(std::string_view request_path) const;

    const EmbeddedFile* find(std::string_view key) const;
    static std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

private:
    std::span<const EmbeddedFile> files_;
};

// Undoes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// By the name's extension; "" when the extension is not one the page could use.
std::string_view content_type_for(std::string_view path);

}  // namespace expenses::app
