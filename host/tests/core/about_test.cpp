// The About dialog's commands: the product's name and version, and the third-party notices
// written for the system's viewer into the program's folder of opened files, byte for byte the
// file the packages ship.

#include "fixture.hpp"

#include <filesystem>

using namespace test;
namespace fs = std::filesystem;

namespace {

class AboutTest : public CoreTest {};

TEST_F(AboutTest, AnswersTheProductAndTheBuildsVersionWithoutTheDatabase) {
    EXPECT_EQ(ok("about"), R"({"name":"Parvella Expenses","version":"0.1.0"})");
    services_.db = nullptr;
    EXPECT_EQ(ok("about"), R"({"name":"Parvella Expenses","version":"0.1.0"})");
}

TEST_F(AboutTest, OpenNoticesWritesTheShippedTextAndHandsItToTheViewer) {
    EXPECT_EQ(ok("open_notices"), "null");
    ASSERT_EQ(viewer_.opened.size(), 1u);
    const std::string path = viewer_.opened[0];
    EXPECT_EQ(fs_path(path).filename(), fs_path("third-party-notices.txt"));
    const auto folder = state_->viewed_receipts().made();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(utf8_of(fs_path(path).parent_path()), *folder);
    const auto shipped = read_file(EXPENSES_NOTICES_FILE);
    ASSERT_TRUE(shipped.has_value());
    EXPECT_EQ(read_file(path), shipped);

    // Again, and before setup: the same file handed over once more.
    services_.db = nullptr;
    EXPECT_EQ(ok("open_notices"), "null");
    EXPECT_EQ(viewer_.opened, (std::vector<std::string>{path, path}));

    // The program ends: the file goes with the folder.
    services_.viewed_receipts = nullptr;
    state_.reset();
    EXPECT_FALSE(fs::exists(fs_path(*folder)));
}

TEST_F(AboutTest, OpenNoticesRefusals) {
    viewer_.refusal = "No application is registered (os error 2)";
    EXPECT_EQ(err("open_notices"), "No application is registered (os error 2)");

    services_.desktop.viewer = nullptr;
    EXPECT_EQ(err("open_notices"), "no viewer is available to open files");
    services_.desktop.viewer = &viewer_;
    services_.viewed_receipts = nullptr;
    EXPECT_EQ(err("open_notices"), "no viewer is available to open files");
}

}  // namespace
