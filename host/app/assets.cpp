/*
 * Turns a request path into the bytes and content type of a page file held Brotli-compressed in
 * memory. A request runs through serve, which decodes the path, tries candidate keys with find,
 * unpacks the match with decompress and names its type with content_type_for. Nothing is cached
 * and the table is not changed after construction. Keys start with "/" and are compared exactly,
 * while extensions match in either case.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace expenses::app {

namespace {

// The -1 for a non-hex character lets percent_decode tell it apart from the digit 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array kTypes{
    TypeByExtension{".html", "text/html"},        TypeByExtension{".htm", "text/html"},
    TypeByExtension{".css", "text/css"},          TypeByExtension{".js", "text/javascript"},
    TypeByExtension{".mjs", "text/javascript"},   TypeByExtension{".json", "application/json"},
    TypeByExtension{".svg", "image/svg+xml"},     TypeByExtension{".png", "image/png"},
    TypeByExtension{".jpg", "image/jpeg"},        TypeByExtension{".jpeg", "image/jpeg"},
    TypeByExtension{".gif", "image/gif"},         TypeByExtension{".webp", "image/webp"},
    TypeByExtension{".ico", "image/vnd.microsoft.icon"}, TypeByExtension{".woff", "font/woff"},
    TypeByExtension{".woff2", "font/woff2"},      TypeByExtension{".txt", "text/plain"},
};

// Only the text is folded to lower case, so the suffix must already be lower case, as the entries
// of kTypes are.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    auto tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
    });
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, which is "/". The result is not scanned again, so
                // "%2541" becomes "%41" and not "A".
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string_view content_type_for(std::string_view path) {
    // Only the last segment carries an extension: "/a.b/c" has none.
    auto name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    for (const auto& t : kTypes) {
        if (ends_with_ci(name, t.extension)) return t.type;
    }
    return {};
}

const EmbeddedFile* AssetTable::find(std::string_view key) const {
    for (const auto& f : files_) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

std::expected<std::string, std::string> AssetTable::decompress(const EmbeddedFile& file) {
    std::string out(file.original_size, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written, so a stream that
    // unpacks to fewer bytes than recorded is refused too.
    std::size_t out_size = out.size();
    const auto rc = BrotliDecoderDecompress(file.size, file.data, &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.original_size)
        return std::unexpected("asset " + std::string(file.key) + " is damaged");
    return out;
}

std::expected<shell::AssetResponse, std::string> AssetTable::serve(std::string_view request_path) const {
    // One slash is dropped before decoding: "/docs/" becomes "docs" below and can match
    // "/docs.html" or "/docs/index.html", and "/" ends up empty and means index.html.
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    const std::string key = "/" + path;
    const EmbeddedFile* file = find(key);
    if (!file) file = find(key + ".html");
    if (!file) file = find(key + "/index.html");
    if (!file) file = find("/index.html");
    if (!file) return std::unexpected("asset not found: " + path);

    auto body = decompress(*file);
    if (!body) return std::unexpected(body.error());
    // The type follows the file actually sent: a fallback to index.html is HTML whatever the
    // requested name looked like.
    return shell::AssetResponse{std::move(*body), std::string(content_type_for(file->key))};
}

}  // namespace expenses::app
