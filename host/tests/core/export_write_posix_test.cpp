// export_csv writing on a POSIX system: the system's texts, and a failed write never damaging
// what was there nor leaving a temporary file.

#include "fixture.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>

using namespace test;
namespace fs = std::filesystem;

namespace {

// Lowers the file-size limit for as long as it lives, so a write fails part-way as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

}  // namespace

TEST_F(CoreTest, WriteIntoAMissingFolderFailsWithTheOsText) {
    save({{"amount", 1}});
    dialog_.answer = dir_.file("missing/out.csv");
    const auto before = dir_.entries();
    EXPECT_EQ(err("export_csv"), "No such file or directory (os error 2)");
    EXPECT_EQ(dir_.entries(), before);
}

TEST_F(CoreTest, WriteOverAFolderFailsAndLeavesItAndNoTemporaryFile) {
    save({{"amount", 1}});
    fs::create_directory(dir_.file("taken.csv"));
    write_file(dir_.file("taken.csv/inside"), "keep");
    const auto before = dir_.entries();
    dialog_.answer = dir_.file("taken.csv");
    const std::string error = err("export_csv");
    EXPECT_TRUE(std::regex_match(error, std::regex(R"([A-Z][^()]* \(os error [0-9]+\))"))) << error;
    EXPECT_TRUE(fs::is_directory(dir_.file("taken.csv")));
    EXPECT_EQ(read_file(dir_.file("taken.csv/inside")), "keep");
    EXPECT_EQ(dir_.entries(), before);
}

TEST_F(CoreTest, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporaryFile) {
    // Enough rows that the text is larger than the limit below.
    for (int i = 0; i < 40; ++i) save({{"amount", i + 1}, {"vendor", "a vendor with a long enough name"}});
    const std::string out = dir_.file("accounts.csv");
    write_file(out, "the user's own file");
    const auto before = dir_.entries();
    dialog_.answer = out;
    std::expected<std::string, std::string> result;
    {
        FileSizeLimit limit(512);
        result = call("export_csv");
    }
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error(), "File too large (os error 27)");
    EXPECT_EQ(read_file(out), "the user's own file");
    EXPECT_EQ(dir_.entries(), before);
}

TEST_F(CoreTest, WriteIntoAReadOnlyFolderFailsWithPermissionDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    save({{"amount", 1}});
    const std::string ro = dir_.file("ro");
    fs::create_directory(ro);
    write_file(ro + "/out.csv", "old");
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    dialog_.answer = ro + "/out.csv";
    const std::string error = err("export_csv");
    fs::permissions(ro, fs::perms::owner_all);
    EXPECT_EQ(error, "Permission denied (os error 13)");
    EXPECT_EQ(read_file(ro + "/out.csv"), "old");
}

TEST_F(CoreTest, ExportIntoADeviceOrPipeWritesIntoItAndLeavesTheNode) {
    save({{"amount", 1}});
    // A null device of our own, so a regression cannot replace the machine's /dev/null.
    const std::string dev = dir_.file("null");
    if (mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
    dialog_.answer = dev;
    EXPECT_EQ(ok_json("export_csv"), ordered_json(dev));
    struct stat st{};
    ASSERT_EQ(stat(dev.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";

    // A pipe nobody reads fails at once rather than blocking the window.
    const std::string fifo = dir_.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dialog_.answer = fifo;
    EXPECT_EQ(err("export_csv"), "No such device or address (os error 6)");
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"expenses.db", "null", "pipe"}));
}
