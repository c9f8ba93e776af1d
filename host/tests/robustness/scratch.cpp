#include "scratch.hpp"

#include <sqlite3.h>

#include <charconv>
#include <filesystem>
#include <stdexcept>

namespace robustness {

namespace fs = std::filesystem;

std::string exact(double value) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        entries[name] = entry.is_directory() ? "<dir>" : read_file(entry.path().string()).value_or("<unreadable>");
    }
    return entries;
}

RawDb::RawDb(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path + ": " + sqlite3_errmsg(db_));
    sqlite3_busy_timeout(db_, 5000);
}

RawDb::~RawDb() { sqlite3_close(db_); }

std::vector<std::vector<std::string>> RawDb::rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return {{std::string("error: ") + sqlite3_errmsg(db_)}};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                row.emplace_back("<NULL>");
            } else if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
                row.push_back(exact(sqlite3_column_double(st, c)));
            } else {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row.emplace_back(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
            }
        }
        out.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) out = {{std::string("error: ") + sqlite3_errmsg(db_)}};
    sqlite3_finalize(st);
    return out;
}

std::string RawDb::text(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r.front().empty() ? "<NO ROW>" : r.front().front();
}

}  // namespace robustness
