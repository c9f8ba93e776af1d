#pragma once

// Shared test scaffolding: a throw-away folder, a second raw SQLite connection for editing the
// file behind the core's back, the desktop services, and a fixture that opens the database
// the way the program's setup step does.

#include "commands/command_state.hpp"
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "platform/headless_desktop.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace test {

#ifdef _WIN32
// A command line that CommandLineToArgvW and the C runtime read back as exactly `argv`.
std::wstring command_line(const std::vector<std::string>& argv);
#endif

using ordered_json = nlohmann::ordered_json;

// A fresh folder under TMPDIR (or gtest's temp dir), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Names of the folder's entries, sorted; shows stray temporary files.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// UTF-8 texts and file-system paths, both ways (Windows would read a plain string as ANSI).
std::filesystem::path fs_path(const std::string& utf8);
std::string utf8_of(const std::filesystem::path& path);

std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Standard base64 with padding, as a page's FileReader writes it.
std::string base64(std::string_view bytes);
// The shortest text that reads back to the same double.
std::string exact(double value);

// An independent connection to the same file, as an outside tool would have.
class RawDb {
public:
    explicit RawDb(const std::string& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs a batch; reports SQLite's message as a test failure and returns it.
    std::string exec(const std::string& sql);
    // First column of the first row as text; "<NULL>" for NULL, "<NO ROW>" when there is none.
    std::string text(const std::string& sql);
    // Every row of `sql`, each column as text ("<NULL>" for NULL, a real by exact()); an error
    // becomes one row holding "error: " and SQLite's message.
    std::vector<std::vector<std::string>> rows(const std::string& sql);
    std::int64_t integer(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

// The core's headless services, as the runner and the page's test host use them.
using FakeSaveDialog = expenses::AnsweringSaveDialog;
using FakeOpenDialog = expenses::AnsweringOpenDialog;
using FakeOpener = expenses::RecordingOpener;
using FakeViewer = expenses::RecordingViewer;

// A database file opened and initialised as at program start, and the services around it.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Closes the core's connection and opens the file again: a restart of the program.
    void restart();
    // Starts over from a file whose tables were made by `schema_sql` before the program ran.
    void restart_with_schema(const std::string& schema_sql);

    std::expected<std::string, std::string> call(std::string_view name, std::string_view args = "");
    // The result text of a call that must succeed ("" after reporting a failure).
    std::string ok(std::string_view name, std::string_view args = "");
    ordered_json ok_json(std::string_view name, std::string_view args = "");
    // The error text of a call that must fail ("" after reporting a success).
    std::string err(std::string_view name, std::string_view args = "");

    // save_expense with the given ExpenseInput; returns the id it answered (or -1).
    std::int64_t save(const ordered_json& expense);
    // Exports with the dialog answering a fresh path; returns the file's bytes.
    std::string export_text();

    std::string today();                       // local date as SQLite sees it
    std::int64_t expense_count();
    RawDb raw() { return RawDb(path_); }
    void poison();

    TempDir dir_;
    std::string path_;
    std::unique_ptr<expenses::DbState> db_;
    expenses::HeadlessDesktop desktop_;
    FakeSaveDialog& dialog_ = desktop_.save_dialog;
    FakeOpener& opener_ = desktop_.opener;
    FakeOpenDialog& open_dialog_ = desktop_.open_dialog;
    FakeViewer& viewer_ = desktop_.viewer;
    // What the commands keep, as the program keeps it (every test's list goes through the kept
    // list); kept across restarts but for the list. A test may end it to see what goes with it.
    std::unique_ptr<expenses::CommandState> state_ = std::make_unique<expenses::CommandState>();
    expenses::Services services_;

private:
    void open();
};

inline const char* const kHeader = "Date,Category,Vendor,Amount,Payment Method,Notes\r\n";

// Keys of a JSON object in the order they were written.
std::vector<std::string> keys_of(const ordered_json& object);
// The raw text of the value of `key` in the first object of `json_text` that has it.
std::string raw_token(const std::string& json_text, const std::string& key);

}  // namespace test
