#pragma once

#include "fixture.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace robustness {

using test::TempDir;
using test::read_file;
using test::write_file;

// The shortest text that reads back to the same double.
std::string exact(double value);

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
