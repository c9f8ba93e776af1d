// An export whose write the system refuses fails with the system's own text and leaves the
// target folder exactly as it was: an existing file untouched, no temporary file behind.
// Each case runs in a forked child; the full-disk cases mount a small tmpfs there (forked_case.hpp).
#include "forked_case.hpp"
#include "scratch.hpp"

#include "commands/dispatch.hpp"
#include "db/store.hpp"
#include "db/db_state.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace robustness {
namespace {

enum class Target { MissingFolder, Folder, FullDiskOverAFile, FullDiskNewFile };

struct FaultCase {
    const char* name;
    Target target;
    const char* error;
};

class FixedDialog final : public expenses::SaveDialog {
public:
    explicit FixedDialog(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> choose_save_path(const std::string&, const expenses::SaveFileType&) override {
        return path_;
    }

private:
    std::string path_;
};

bool full_disk(Target t) { return t == Target::FullDiskOverAFile || t == Target::FullDiskNewFile; }

// The body of the child: sets the target folder up, exports, and reports what happened, one fact
// per line: "skip REASON", or "error TEXT" and "unchanged yes|no".
std::string run_case(const FaultCase& c, const std::string& work) {
    const std::string folder = work + "/out";
    if (full_disk(c.target)) {
        if (auto refused = enter_private_mounts()) return "skip cannot mount a small file system: " + *refused + "\n";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
            return "skip " + errno_text("cannot mount a small tmpfs") + "\n";
    }
    std::string target = folder + "/expenses.csv";
    switch (c.target) {
        case Target::MissingFolder: target = folder + "/missing/expenses.csv"; break;
        case Target::Folder:
            ::mkdir(target.c_str(), 0700);
            write_file(target + "/inside.txt", "inside\n");
            break;
        case Target::FullDiskOverAFile: write_file(target, "kept\r\n"); break;
        case Target::FullDiskNewFile: break;
    }
    const auto before = snapshot(folder);

    auto conn = expenses::open_store(work + "/expenses.db");
    if (!conn) return "error cannot open the database\n";
    expenses::DbState db(std::move(*conn));
    FixedDialog dialog(target);
    const expenses::Services services{&db, &dialog, nullptr};
    // About 240 KB of export, well past the 64 KiB the small file system holds.
    const std::string notes(8000, 'n');
    for (int i = 0; i < 30; ++i) {
        auto saved = expenses::dispatch(services, "save_expense",
                                        R"({"expense":{"amount":1.5,"vendor":"v","notes":")" + notes + R"("}})");
        if (!saved) return "error " + saved.error() + "\n";
    }
    const auto result = expenses::dispatch(services, "export_csv", "");
    std::string report = "error " + (result ? "none, answered " + *result : result.error()) + "\n";
    report += std::string("unchanged ") + (snapshot(folder) == before ? "yes" : "no") + "\n";
    return report;
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ExportFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ExportFault, FailsWithTheSystemTextAndLeavesTheFolderAsItWas) {
    const FaultCase& c = GetParam();
    TempDir work;
    ASSERT_EQ(::mkdir(work.file("out").c_str(), 0700), 0);

    const std::string report = run_forked([&] { return run_case(c, work.path()); });
    if (report.starts_with("skip ")) GTEST_SKIP() << report.substr(5);
    EXPECT_EQ(report, "error " + std::string(c.error) + "\nunchanged yes\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ExportFault,
    ::testing::Values(FaultCase{"missing_folder", Target::MissingFolder, "No such file or directory (os error 2)"},
                      FaultCase{"folder", Target::Folder, "Is a directory (os error 21)"},
                      FaultCase{"full_disk_over_a_file", Target::FullDiskOverAFile, "No space left on device (os error 28)"},
                      FaultCase{"full_disk_new_file", Target::FullDiskNewFile, "No space left on device (os error 28)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace robustness
