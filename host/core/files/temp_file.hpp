#pragma once

// A file written under a temporary name and renamed to the one it is meant for only when it is
// whole, so nobody ever sees it half-written. Until that rename the owner removes it, and the
// files named after it that it was told of, on every path out.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

class TempFile {
public:
    // A new, empty file named `before`, 16 random hex digits, then `after`; fails when anything
    // is there already. The files named its name followed by one of `companions` (SQLite's
    // "-journal", say) are removed with it.
    static std::expected<TempFile, std::string> create(std::string_view before, std::string_view after = {},
                                                       std::span<const char* const> companions = {});
    // A new, empty file ".NAME.<random>" in the folder of `target`, whose name is NAME.
    static std::expected<TempFile, std::string> beside(const std::string& target);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& path() const { return path_; }

    // Renames the file over `target`, replacing what is there; the rename is on the disk when
    // this returns.
    std::expected<void, std::string> commit(const std::string& target);
    // Renames the file to `target` unless something is there: then false, and nothing changed.
    std::expected<bool, std::string> commit_if_free(const std::string& target);

private:
    TempFile(std::string path, std::vector<std::string> companions);

    std::string path_;
    std::vector<std::string> companions_;
    bool owned_ = true;
};

}  // namespace expenses
