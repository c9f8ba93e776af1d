/*
 * Creates a file under a random name, hands out an object that owns it, and deletes the file again
 * unless a rename to its final name succeeds. The caller writes through path() in between, then
 * calls one of the commits. owned_ carries the duty to delete.
 */
#include "files/temp_file.hpp"

#include "platform/platform.hpp"

#include <random>
#include <utility>

namespace expenses {

TempFile::TempFile(std::string path, std::vector<std::string> companions)
    : path_(std::move(path)), companions_(std::move(companions)) {}

// Without the exchange the moved-from object would still count as owner when it is destroyed.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      companions_(std::move(other.companions_)),
      owned_(std::exchange(other.owned_, false)) {}

TempFile::~TempFile() {
    if (!owned_) return;
    (void)remove_file(path_);
    for (const auto& companion : companions_) (void)remove_file(companion);
}

std::expected<TempFile, std::string> TempFile::create(std::string_view before, std::string_view after,
                                                      std::span<const char* const> companions) {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string path(before);
    for (int i = 0; i < 16; ++i) path.push_back(kHex[rd() % 16]);
    path.append(after);
    // This return comes before a TempFile exists, so a file already at that path is not deleted.
    if (auto made = create_new_file(path); !made) return std::unexpected(made.error());
    std::vector<std::string> names;
    for (const char* suffix : companions) names.push_back(path + suffix);
    return TempFile(std::move(path), std::move(names));
}

std::expected<TempFile, std::string> TempFile::beside(const std::string& target) {
    // For "out/a.csv" the cut is 4 and the prefix becomes "out/.a.csv.".
    const std::size_t cut = file_name_start(target);
    return create(target.substr(0, cut) + "." + target.substr(cut) + ".");
}

std::expected<void, std::string> TempFile::commit(const std::string& target) {
    if (auto renamed = rename_replacing(path_, target); !renamed) return renamed;
    owned_ = false;
    return {};
}

std::expected<bool, std::string> TempFile::commit_if_free(const std::string& target) {
    auto renamed = rename_without_replacing(path_, target);
    // On false the ownership stays, so the caller can try another name.
    if (renamed && *renamed) owned_ = false;
    return renamed;
}

}  // namespace expenses
