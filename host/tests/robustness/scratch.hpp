#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace robustness {

// A fresh folder under TMPDIR, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The shortest text that reads back to the same double.
std::string exact(double value);

std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Every entry below `folder`, by relative name, with a file's bytes (a folder shows as "<dir>"):
// comparing two of these shows a changed file and any stray temporary.
std::map<std::string, std::string> snapshot(const std::string& folder);

// A plain SQLite connection to the file, as an outside tool would open it. Opening it rolls
// back whatever a killed writer left half done.
class RawDb {
public:
    explicit RawDb(const std::string& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Every row of `sql`, each column as text ("<NULL>" for NULL, a real by exact()); an error
    // becomes one row holding "error: " and SQLite's message.
    std::vector<std::vector<std::string>> rows(const std::string& sql);
    // The first column of the first row.
    std::string text(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

}  // namespace robustness
