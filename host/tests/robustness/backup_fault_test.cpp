// A backup the file system refuses (a full disk, a read-only folder) fails with the system's own
// text and leaves nothing in the backups folder; a restore whose first backup fails restores
// nothing. Each case runs in a forked child with a small or read-only tmpfs over the backups
// folder (forked_case.hpp).
#include "forked_case.hpp"
#include "scratch.hpp"

#include "backup/backup.hpp"
#include "db/store.hpp"
#include "db/db_state.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace robustness {
namespace {

enum class Fault { FullDisk, ReadOnlyFolder, RestoreIntoReadOnlyFolder, FolderWithoutWriteAccess };

struct FaultCase {
    const char* name;
    Fault fault;
    const char* error;  // after "cannot write a backup into FOLDER: "
};

constexpr expenses::LocalTime kNow{2026, 12, 17, 13, 45, 2};

std::string table_digest(const std::string& db) {
    RawDb raw(db);
    return raw.text("SELECT count(*) || ' ' || total(amount) || ' ' || total(length(notes)) FROM expenses");
}

std::string names_in(const std::string& folder) {
    std::string out;
    for (const auto& [name, bytes] : snapshot(folder)) out += name + " ";
    return out;
}

// The body of the child: sets the folder up, backs up (or restores), and reports one fact per
// line: "skip REASON", or "error TEXT", "left NAMES" and "data same|changed".
std::string run_case(const FaultCase& c, const std::string& work) {
    const std::string folder = work + "/backups";
    const std::string db_path = work + "/expenses.db";
    std::string kept_backup;
    if (c.fault == Fault::FolderWithoutWriteAccess) {
        if (::geteuid() == 0) return "skip root writes into any folder; the read-only tmpfs case covers it\n";
        ::chmod(folder.c_str(), 0500);
    } else {
        if (auto refused = enter_private_mounts()) return "skip cannot mount a small file system: " + *refused + "\n";
        const unsigned long flags = MS_NOSUID | MS_NODEV | (c.fault == Fault::ReadOnlyFolder ? MS_RDONLY : 0);
        const char* options = c.fault == Fault::FullDisk ? "size=64k,mode=0700" : "size=8m,mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options) != 0)
            return "skip " + errno_text("cannot mount a tmpfs") + "\n";
    }

    auto conn = expenses::open_store(db_path);
    if (!conn) return "error cannot open the database\n";
    expenses::DbState db(std::move(*conn));
    const std::string before = table_digest(db_path);

    std::expected<void, std::string> result;
    if (c.fault == Fault::RestoreIntoReadOnlyFolder) {
        auto made = expenses::create_backup(db, folder, {2026, 12, 16, 9, 0, 0});
        if (!made) return "error first backup: " + made.error() + "\n";
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
            return "skip " + errno_text("cannot make the tmpfs read-only") + "\n";
        RawDb(db_path).exec("DELETE FROM expenses WHERE id % 2 = 0");
        const std::string changed = table_digest(db_path);
        auto restored = expenses::restore_backup(db, folder, made->name, kNow);
        if (restored) return "error none, restored\n";
        std::string report = "error " + restored.error() + "\nleft " + names_in(folder) + "\n";
        return report + "data " + (table_digest(db_path) == changed ? "same" : "changed") + "\n";
    }
    auto made = expenses::create_backup(db, folder, kNow);
    std::string report = "error " + (made ? "none, made " + made->name : made.error()) + "\n";
    report += "left " + names_in(folder) + "\n";
    return report + "data " + (table_digest(db_path) == before ? "same" : "changed") + "\n";
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class BackupFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BackupFault, FailsWithTheSystemTextAndLeavesNothingBehind) {
    const FaultCase& c = GetParam();
    TempDir work;
    const std::string folder = work.file("backups");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    {
        // About 1 MB of data: far past what the small file system holds.
        RawDb raw(work.file("expenses.db"));
        raw.exec("CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, expense_date TEXT, category TEXT, "
                 "vendor TEXT, amount REAL DEFAULT 0, payment_method TEXT, notes TEXT, created_at TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                 "INSERT INTO expenses (vendor, amount, notes) SELECT 'v' || i, i * 0.5, printf('%.*c', 400, 'n') FROM n");
    }

    const std::string report = run_forked([&] { return run_case(c, work.path()); });
    if (report.starts_with("skip ")) GTEST_SKIP() << report.substr(5);
    std::string expected = "error ";
    std::string left = "left ";
    if (c.fault == Fault::RestoreIntoReadOnlyFolder) {
        expected += "the current data could not be backed up, so nothing was restored: ";
        left += "expenses-2026-12-16-090000.db ";
    }
    expected += "cannot write a backup into " + folder + ": " + c.error + "\n" + left + "\ndata same\n";
    EXPECT_EQ(report, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BackupFault,
    ::testing::Values(
        FaultCase{"full_disk", Fault::FullDisk, "No space left on device (os error 28)"},
        FaultCase{"read_only_folder", Fault::ReadOnlyFolder, "Read-only file system (os error 30)"},
        FaultCase{"restore_into_read_only_folder", Fault::RestoreIntoReadOnlyFolder,
                  "Read-only file system (os error 30)"},
        FaultCase{"folder_without_write_access", Fault::FolderWithoutWriteAccess, "Permission denied (os error 13)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace robustness
