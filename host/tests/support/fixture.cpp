/*
 * Runs commands against a real SQLite file in a temporary folder and inspects the outcome from
 * outside. Opening creates the connection state first and then the services built on a pointer to
 * it, so a restart drops them in the reverse order. Command helpers are layered: call returns the
 * plain result, ok and err report the unwanted outcome as a test failure, and ok_json, save and
 * export_text build on ok. After a reported failure they return a placeholder, so the test carries
 * on.
 */
#include "fixture.hpp"

#ifdef _WIN32
#include "platform/win/wide.hpp"
#endif

#include "db/store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test {

fs::path fs_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    const fs::path folder = base && *base ? fs_path(base) : fs::temp_directory_path();
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = folder / ("expenses-test-" + std::to_string(rd()) + std::to_string(rd()));
        // False means the name is already taken, and the loop draws another. Other errors, such as
        // a missing parent folder, throw at once.
        if (fs::create_directory(candidate)) {
            // Forward slashes throughout: Windows takes them too, and tests join with "/".
            const std::u8string generic = candidate.generic_u8string();
            path_.assign(generic.begin(), generic.end());
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + utf8_of(folder));
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may leave a read-only folder behind; give write access back before removing.
    fs::permissions(fs_path(path_), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(fs_path(path_), ec);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs_path(path_))) names.push_back(utf8_of(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(fs_path(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings a write error to light; the stream's destructor would swallow it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Each byte goes through uint8_t because char may be signed, and a sign-extended byte
        // would overwrite its neighbours' bits. "Man" gives 0x4D616E, which splits into 19, 22, 5
        // and 46: "TWFu".
        const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                       (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kDigits[(n >> s) & 63]);
    }
    // One or two bytes remain; the missing ones count as zero bits and are marked by padding. "M"
    // becomes "TQ==" and "Ma" becomes "TWE=".
    if (const std::size_t left = bytes.size() - i; left > 0) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (left == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out.push_back(kDigits[(n >> 18) & 63]);
        out.push_back(kDigits[(n >> 12) & 63]);
        out.push_back(left == 2 ? kDigits[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string exact(double value) {
    // The shortest form of a double takes at most 24 characters. to_chars writes no terminator, so
    // res.ptr marks the end.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

bool exists(const std::string& path) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symlink counts as existing.
    return fs::exists(fs::symlink_status(fs_path(path), ec));
}

RawDb::RawDb(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "raw open of " << path << ": " << sqlite3_errmsg(db_);
    }
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

std::string RawDb::exec(const std::string& sql) {
    char* msg = nullptr;
    // Execution stops at the first failing statement; earlier ones in the batch keep their effect.
    // The message belongs to SQLite, so it is copied before being freed.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : "?";
        sqlite3_free(msg);
        ADD_FAILURE() << "raw exec failed: " << text << "\n  in: " << sql;
        return text;
    }
    return "";
}

std::string RawDb::text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "raw prepare failed: " << sqlite3_errmsg(db_) << "\n  in: " << sql;
        return "<ERROR>";
    }
    std::string out = "<NO ROW>";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt, 0) == SQLITE_NULL) {
            out = "<NULL>";
        } else {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // The text is fetched before its size, because the conversion to text can change the
            // byte count. Using the size keeps embedded NULs.
            out.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        }
    }
    sqlite3_finalize(stmt);
    return out;
}

std::vector<std::vector<std::string>> RawDb::rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    // Unlike text, this returns the error as data without failing the test, so a caller can
    // compare it.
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
    // An error midway discards the rows already read. Its message must be taken before finalize.
    if (rc != SQLITE_DONE) out = {{std::string("error: ") + sqlite3_errmsg(db_)}};
    sqlite3_finalize(st);
    return out;
}

std::int64_t RawDb::integer(const std::string& sql) {
    const std::string t = text(sql);
    try {
        // Placeholders from text, such as "<NULL>" or "<NO ROW>", make stoll throw and end as a
        // reported failure and -1.
        return std::stoll(t);
    } catch (...) {
        ADD_FAILURE() << "not an integer: " << t << "\n  in: " << sql;
        return -1;
    }
}

void CoreTest::SetUp() {
    path_ = dir_.file("expenses.db");
    open();
}

void CoreTest::open() {
    auto conn = expenses::open_store(path_);
    ASSERT_TRUE(conn.has_value()) << conn.error();
    db_ = std::make_unique<expenses::DbState>(std::move(*conn));
    // One list per connection: a kept list knows nothing of a new one's changes.
    state_->forget_list();
    services_ = state_->services(db_.get(), desktop_.desktop());
}

void CoreTest::restart() {
    // The services were built on a raw pointer to db_, so they go first. The old connection is
    // closed before open makes another.
    services_ = {};
    db_.reset();
    open();
}

void CoreTest::restart_with_schema(const std::string& schema_sql) {
    services_ = {};
    db_.reset();
    // The file can be removed only after the connection is gone, since Windows refuses to delete
    // an open one. The temporary from raw() is destroyed at the end of its statement, so its
    // connection is closed before open runs.
    fs::remove(fs_path(path_));
    raw().exec(schema_sql);
    open();
}

std::expected<std::string, std::string> CoreTest::call(std::string_view name, std::string_view args) {
    return expenses::dispatch(services_, name, args);
}

std::string CoreTest::ok(std::string_view name, std::string_view args) {
    auto r = call(name, args);
    if (!r) {
        ADD_FAILURE() << name << " " << args << " failed: " << r.error();
        return "";
    }
    return *r;
}

ordered_json CoreTest::ok_json(std::string_view name, std::string_view args) {
    const std::string text = ok(name, args);
    // Parsing an empty text would throw, so a failure already reported by ok becomes a JSON null.
    if (text.empty()) return nullptr;
    return ordered_json::parse(text);
}

std::string CoreTest::err(std::string_view name, std::string_view args) {
    auto r = call(name, args);
    if (r) {
        ADD_FAILURE() << name << " " << args << " succeeded with " << *r;
        return "";
    }
    return r.error();
}

std::int64_t CoreTest::save(const ordered_json& expense) {
    const ordered_json args = {{"expense", expense}};
    const auto result = ok_json("save_expense", args.dump());
    if (!result.is_number_integer()) {
        ADD_FAILURE() << "save_expense answered " << result.dump();
        return -1;
    }
    return result.get<std::int64_t>();
}

std::string CoreTest::export_text() {
    const std::string out = dir_.file("export.csv");
    // Removing the previous export ensures that the bytes read below come from this call. The
    // dialog's answer is cleared afterwards so that it does not carry over to later calls.
    fs::remove(fs_path(out));
    dialog_.answer = out;
    const auto result = ok_json("export_csv");
    dialog_.answer.reset();
    EXPECT_EQ(result, ordered_json(out));
    return read_file(out).value_or("<NO FILE>");
}

std::string CoreTest::today() { return raw().text("SELECT date('now','localtime')"); }

std::int64_t CoreTest::expense_count() { return raw().integer("SELECT count(*) FROM expenses"); }

void CoreTest::poison() {
    // The exception must pass out of with_lock unchanged; calls made afterwards meet the state it
    // left behind.
    EXPECT_THROW(db_->with_lock([](expenses::Connection&) -> std::expected<int, std::string> {
        throw std::runtime_error("command died while holding the lock");
    }),
                 std::runtime_error);
}

std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.push_back(k);
    return keys;
}

// Works on the text because parsing would lose the spelling: for amount in {"amount":12.50,"x":1}
// it gives "12.50". The value ends at the first comma or closing brace, so this suits numbers and
// plain words, not arrays or strings containing those characters.
std::string raw_token(const std::string& json_text, const std::string& key) {
    const std::string needle = "\"" + key + "\":";
    auto at = json_text.find(needle);
    if (at == std::string::npos) return "<NO KEY>";
    at += needle.size();
    while (at < json_text.size() && json_text[at] == ' ') ++at;
    auto end = json_text.find_first_of(",}", at);
    return json_text.substr(at, end - at);
}

#ifdef _WIN32
namespace {

// One argument quoted, with its quotes and the backslashes before them escaped.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote. One backslash and a quote become three
        // backslashes and the quote, while the one in a\b stays single.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

}  // namespace

std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    // A quoted argument has at least its two quotes, so line is empty only before the first one,
    // even if that argument is empty.
    for (const auto& a : argv) line += (line.empty() ? L"" : L" ") + quoted(expenses::win::widen(a).value());
    return line;
}
#endif

}  // namespace test
