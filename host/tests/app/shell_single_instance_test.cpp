// One program per data folder: the name each data folder is held by, and a second start that
// hands over to the first without opening anything of its own.
#include "fixture.hpp"
#include "shell_core.hpp"
#include "single_instance.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

TEST(SingleInstance, TheSameFolderHowEverSpelledHasOneNameAnotherFolderAnother) {
    test::TempDir dir;
    const std::string books = dir.file("books");
    std::filesystem::create_directories(test::fs_path(books));
    // Not every system lets a test make a link (Windows without the privilege): then "link" is
    // a folder of its own, and no case.
    std::error_code no_link;
    std::filesystem::create_directory_symlink(test::fs_path(books), test::fs_path(dir.file("link")), no_link);
    const std::string name = shell::instance_name("com.parvella.expenses", books);
    const struct {
        std::string folder;
        bool same;
    } cases[] = {
        {books + "/", true},
        {dir.file("books/../books"), true},
        {dir.file("./books"), true},
        {dir.file("other"), false},
        {dir.file("books/com.parvella.expenses"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::instance_name("com.parvella.expenses", c.folder) == name, c.same) << c.folder;
    if (!no_link) {
        EXPECT_EQ(shell::instance_name("com.parvella.expenses", dir.file("link")), name) << "a link to it";
    }
    EXPECT_NE(shell::instance_name("com.example.other", books), name) << "another program's name";
}

// A bus name and application id: dot-separated elements of letters, digits and '_', none
// starting with a digit, under 256 characters.
TEST(SingleInstance, TheNameIsTheIdentifierAndOneElementMore) {
    const std::string name = shell::instance_name("com.parvella.expenses", "/home/someone/.local/share/x");
    ASSERT_TRUE(name.starts_with("com.parvella.expenses.d")) << name;
    const std::string element = name.substr(std::string("com.parvella.expenses.").size());
    EXPECT_EQ(element.size(), 17u) << name;
    EXPECT_EQ(element.find_first_not_of("d0123456789abcdef"), std::string::npos) << name;
}

struct Folder final : shell::PlatformServices {
    std::expected<std::string, std::string> data_dir(const std::string& id) const override {
        return "/data/" + id;
    }
};

// Records what the core asked of it; `running` says another program holds the name.
struct Recording final : shell::Backend {
    bool running = false;
    std::string asked;
    int started = 0;
    int windows = 0;
    bool hand_to_running(const std::string& instance) override {
        asked = instance;
        return running;
    }
    std::expected<void, shell::RunError> start() override {
        ++started;
        return {};
    }
    std::expected<void, shell::RunError> create_window(const shell::WindowConfig&) override {
        ++windows;
        return {};
    }
    bool has_window() const override { return windows > 0; }
    std::expected<void, shell::RunError> run_loop() override { return {}; }
    void post(std::function<void()>) override {}
};

TEST(SingleInstance, ASecondStartOpensNothingOfItsOwn) {
    for (const bool running : {true, false}) {
        shell::Context ctx;
        ctx.identity.identifier = "com.parvella.expenses";
        ctx.windows.push_back(shell::WindowConfig{});
        int prepared = 0;
        shell::ShellOptions options;
        options.prepare = [&prepared](shell::AppHandle&) -> std::expected<void, std::string> {
            ++prepared;
            return {};
        };
        shell::ShellCore core(options, ctx, std::make_unique<Folder>());
        Recording backend;
        backend.running = running;
        ASSERT_TRUE(core.run(backend).has_value());
        EXPECT_EQ(backend.asked, shell::instance_name("com.parvella.expenses", "/data/com.parvella.expenses"));
        EXPECT_EQ(backend.started, running ? 0 : 1) << "running " << running;
        EXPECT_EQ(prepared, running ? 0 : 1) << "the database is opened by the first program only";
        EXPECT_EQ(backend.windows, running ? 0 : 1);
    }
}

}  // namespace
