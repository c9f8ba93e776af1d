// libFuzzer target over expenses::dispatch, the one entry every call from the page goes through.
//
// Input: the first line is the command name and the rest is its argument JSON; an input without
// a line break is a call without an argument object. The last byte of the input decides how the
// desktop answers:
//   last % 4 == 0  the save dialog is cancelled
//               1  the dialog picks export.csv in the scratch folder
//               2  the dialog picks a file in a folder that does not exist
//               3  the dialog picks a folder
//   last & 4 == 0  the link opener refuses (a plain JSON object, ending in '}', is opened)
//
// Every call runs against one database per process. Besides crashes and sanitizer reports, each
// call is held to what the page relies on: a result is JSON, no exception reaches the entry, the
// lock is never poisoned, texts out are UTF-8 whenever the input was, an export leaves no
// temporary file, and what a save reports is exactly what a read gives back.
#include "commands/command_state.hpp"
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "db/store.hpp"
#include "platform/headless_desktop.hpp"
#include "platform/platform.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kRefusedLink = "No such file or directory (os error 2)";
constexpr const char* kCsvHeader = "Date,Category,Vendor,Amount,Payment Method,Notes\r\n";

[[noreturn]] void violated(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n*** %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size() > 2000 ? 2000 : detail.size()), detail.data());
    std::abort();
}

// Written here rather than borrowed from the core, so a fault there cannot hide itself.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned char c = at(i);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((at(i + k) & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (at(i + k) & 0x3F);
        }
        const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Code points with the Unicode White_Space property.
bool white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

bool all_white_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        if (!white_space(cp)) return false;
        i += len;
    }
    return true;
}

class ScratchFolder {
public:
    ScratchFolder() {
        // Shared memory when there is some: every save and export flushes to disk otherwise.
        std::string base = "/dev/shm";
        if (::access(base.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp && *tmp ? tmp : "/tmp";
        }
        std::string pattern = base + "/expenses-fuzz.XXXXXX";
        if (!::mkdtemp(pattern.data())) violated("cannot make a scratch folder", pattern);
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

expenses::DbState open_database(const std::string& folder) {
    auto conn = expenses::open_store(folder + "/expenses.db");
    if (!conn) violated("cannot open the database", conn.error());
    return expenses::DbState(std::move(*conn));
}

struct Harness {
    ScratchFolder scratch;  // first member: removed after the database has been closed
    expenses::DbState db = open_database(scratch.path());
    expenses::AnsweringSaveDialog dialog;
    expenses::RecordingOpener opener;
    // Nothing is kept between calls: each is judged on its own.
    expenses::CommandState state{/*keep_list=*/false};
    std::string export_file = scratch.path() + "/export.csv";
    std::string export_missing = scratch.path() + "/missing/export.csv";
    std::string export_folder = scratch.path() + "/folder";
    std::uint64_t calls = 0;

    Harness() {
        if (::mkdir(export_folder.c_str(), 0700) != 0) violated("cannot make a folder", export_folder);
    }

    expenses::Services services() { return state.services(&db, {.save_dialog = &dialog, .opener = &opener}); }
};

Harness& harness() {
    static Harness h;
    return h;
}

std::string text_field(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? std::string() : it->get<std::string>();
}

// The call's own contract, beyond "did not crash".
void check_common(Harness& h, std::string_view name, bool input_utf8,
                  const std::expected<std::string, std::string>& out) {
    if (h.db.poisoned()) violated("the lock is poisoned", out ? *out : out.error());
    if (out) {
        if (!json::accept(*out)) violated("result is not JSON", *out);
        if (input_utf8 && !valid_utf8(*out)) violated("result is not UTF-8", *out);
    } else {
        const std::string thrown = "command " + std::string(name) + " failed";
        if (out.error().starts_with(thrown)) violated("an exception reached the entry", out.error());
        if (input_utf8 && !valid_utf8(out.error())) violated("error text is not UTF-8", out.error());
    }
}

json call(Harness& h, std::string_view name, const json& args) {
    auto out = expenses::dispatch(h.services(), name, args.dump());
    if (!out) violated("a read after a write failed", out.error());
    return json::parse(*out);
}

void check_saved_expense(Harness& h, const json& args, const json& result) {
    const json& in = args.at("expense");
    const std::int64_t asked = in.contains("id") ? in.at("id").get<std::int64_t>() : 0;
    if (!result.is_number_integer()) violated("save_expense answered no id", result.dump());
    const auto id = result.get<std::int64_t>();
    if (asked > 0 && id != asked) violated("an update answered another id", result.dump());
    if (asked <= 0 && id <= 0) violated("an insert answered no new id", result.dump());

    auto read = expenses::dispatch(h.services(), "get_expense", json{{"id", id}}.dump());
    if (!read) {
        if (asked > 0 && read.error() == kNoRows) return;  // updating an id nobody has changes nothing
        violated("a saved expense cannot be read", read.error());
    }
    const json got = json::parse(*read);
    const std::string date = text_field(in, "expense_date");
    const std::string got_date = got.at("expense_date").get<std::string>();
    if (date.empty() ? got_date.size() != 10 || got_date[4] != '-' || got_date[7] != '-' : got_date != date)
        violated("expense_date came back changed", *read);
    for (const char* key : {"category", "vendor", "payment_method", "notes"})
        if (got.at(key).get<std::string>() != text_field(in, key)) violated("a text came back changed", key);
    if (got.at("amount").get<double>() != in.at("amount").get<double>())
        violated("the amount came back changed", *read);
    if (got.at("id").get<std::int64_t>() != id) violated("get_expense answered another id", *read);
}

// A restored expense is the record as sent: its own id and every field, the date unchanged.
void check_restored_expense(Harness& h, const json& args, const json& result) {
    const json& in = args.at("expense");
    const auto id = in.at("id").get<std::int64_t>();
    if (!result.is_number_integer() || result.get<std::int64_t>() != id)
        violated("restore_expense answered another id", result.dump());
    auto read = expenses::dispatch(h.services(), "get_expense", json{{"id", id}}.dump());
    if (!read) violated("a restored expense cannot be read", read.error());
    const json got = json::parse(*read);
    for (const char* key : {"expense_date", "category", "vendor", "payment_method", "notes"})
        if (got.at(key).get<std::string>() != text_field(in, key)) violated("a restored text came back changed", key);
    if (got.at("amount").get<double>() != in.at("amount").get<double>())
        violated("the restored amount came back changed", *read);
}

void check_saved_business(Harness& h, const json& args) {
    const json& in = args.at("business");
    const json got = call(h, "get_business", json::object());
    const std::string currency = text_field(in, "currency");
    if (got.at("name") != text_field(in, "name") || got.at("email") != text_field(in, "email") ||
        got.at("currency") != (all_white_space(currency) ? "USD" : currency))
        violated("business details came back changed", got.dump());
}

void check_no_temporary_left(const Harness& h) {
    for (const auto& entry : fs::directory_iterator(h.scratch.path())) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(".export.csv.")) violated("an export left a temporary file", file);
    }
}

void check_export(Harness& h, int mode, const std::expected<std::string, std::string>& out) {
    check_no_temporary_left(h);
    if (mode == 0) {
        if (!out || *out != "null") violated("a cancelled export did not answer null", out ? *out : out.error());
        return;
    }
    if (mode == 2) {
        if (out || out.error() != "No such file or directory (os error 2)")
            violated("an export into a missing folder", out ? *out : out.error());
        return;
    }
    if (mode == 3) {
        if (out || out.error() != "Is a directory (os error 21)")
            violated("an export onto a folder", out ? *out : out.error());
        return;
    }
    if (!out) violated("an export failed", out.error());
    if (json::parse(*out) != h.export_file) violated("an export answered another path", *out);
    std::ifstream file(h.export_file, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string csv = content.str();
    if (!csv.starts_with(kCsvHeader) || !csv.ends_with("\r\n")) violated("an export is malformed", csv);
}

// Keeps the table short, so listing and exporting stay cheap over a long run: only the latest
// few hundred rows are kept. The contents never matter across inputs.
void trim_database(Harness& h) {
    if (++h.calls % 64 != 0) return;
    auto done = h.db.with_lock([](expenses::Connection& conn) -> std::expected<void, std::string> {
        constexpr const char* kTrim = "DELETE FROM expenses WHERE id <= (SELECT max(id) FROM expenses) - 256";
        if (sqlite3_exec(conn.get(), kTrim, nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::unexpected(std::string(sqlite3_errmsg(conn.get())));
        return {};
    });
    if (!done) violated("cannot trim the table", done.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Harness& h = harness();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    const std::string_view name = input.substr(0, line_end);
    const std::string_view args_text = line_end == std::string_view::npos ? "" : input.substr(line_end + 1);

    const auto last = static_cast<unsigned char>(input.back());
    const int mode = last % 4;
    h.dialog.answer = mode == 0 ? std::nullopt
                      : mode == 1 ? std::optional(h.export_file)
                      : mode == 2 ? std::optional(h.export_missing)
                                  : std::optional(h.export_folder);
    h.opener.refusal = (last & 4) == 0 ? std::optional<std::string>(kRefusedLink) : std::nullopt;
    h.opener.opened.clear();
    h.dialog.offered.clear();

    const auto out = expenses::dispatch(h.services(), name, args_text);
    check_common(h, name, valid_utf8(input), out);
    for (const std::string& offered : h.dialog.offered) {
        if (offered.empty()) violated("the dialog was offered no file name");
    }

    const json args = json::parse(args_text.empty() ? "{}" : args_text, nullptr, false);
    if (name == "save_expense" && out) check_saved_expense(h, args, json::parse(*out));
    if (name == "restore_expense" && out) check_restored_expense(h, args, json::parse(*out));
    if (name == "save_business" && out) check_saved_business(h, args);
    if (name == "delete_expense" && out) {
        auto read = expenses::dispatch(h.services(), "get_expense", args_text);
        if (read || read.error() != kNoRows) violated("a deleted expense can still be read", read ? *read : "");
    }
    if (name == "export_csv") check_export(h, mode, out);
    if (name == "open_url" && out) {
        if (h.opener.refusal) violated("a refused link answered success");
        if (h.opener.opened != std::vector{args.at("url").get<std::string>()})
            violated("the link was changed on its way");
        const std::string& opened = h.opener.opened.front();
        const std::string scheme = opened.substr(0, opened.find(':'));
        static const std::set<std::string> kOpenable = {"http", "https", "mailto", "tel"};
        std::string lower = scheme;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (opened.find(':') == std::string::npos || !kOpenable.contains(lower))
            violated("an address of another kind was opened", opened);
    }
    if (name == "open_url" && !out && !h.opener.refusal && !h.opener.opened.empty())
        violated("an opened link answered an error", out.error());

    trim_database(h);
    return 0;
}
