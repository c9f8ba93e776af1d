// An export whose write the system refuses fails with the system's own text and leaves the
// target folder exactly as it was: an existing file untouched, no temporary file behind.
// Each case runs in a child process; the full-disk cases mount a small tmpfs there, in a mount
// namespace of the child's own, so nothing is mounted where the rest of the machine can see it.
#include "scratch.hpp"

#include "commands.hpp"
#include "connection.hpp"
#include "db_state.hpp"
#include "platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    std::optional<std::string> choose_save_path(const std::string&) override { return path_; }

private:
    std::string path_;
};

bool full_disk(Target t) { return t == Target::FullDiskOverAFile || t == Target::FullDiskNewFile; }

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Root may make a mount namespace directly; anyone else may through a user namespace of their own.
std::optional<std::string> enter_private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno_text("neither a mount nor a user namespace");
        try {
            write_file("/proc/self/setgroups", "deny");
            write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        } catch (const std::exception& e) {
            return std::string("cannot map the user namespace: ") + e.what();
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno_text("private mounts");
    return std::nullopt;
}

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

    auto conn = expenses::Connection::open(work + "/expenses.db");
    if (!conn || !expenses::init_db(*conn)) return "error cannot open the database\n";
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

std::string run_in_child(const FaultCase& c, const std::string& work) {
    int fds[2];
    if (::pipe(fds) != 0) return errno_text("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        try {
            report = run_case(c, work);
        } catch (const std::exception& e) {
            report = std::string("error exception: ") + e.what() + "\n";
        }
        const ssize_t written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) report.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "child ended abnormally\n";
    return report;
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ExportFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ExportFault, FailsWithTheSystemTextAndLeavesTheFolderAsItWas) {
    const FaultCase& c = GetParam();
    TempDir work;
    ASSERT_EQ(::mkdir(work.file("out").c_str(), 0700), 0);

    const std::string report = run_in_child(c, work.path());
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
