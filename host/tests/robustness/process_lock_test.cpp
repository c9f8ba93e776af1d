// Another program holding the file's write lock: a save waits out the busy timeout, fails with
// SQLite's own text and writes nothing; once the lock is gone the next save goes through.
#include "child_process.hpp"
#include "scratch.hpp"

#include "commands/dispatch.hpp"
#include "db/store.hpp"
#include "db/db_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string_view>

namespace robustness {
namespace {

enum class Release { Commit, Rollback, Kill };

struct LockCase {
    const char* name;
    const char* begin;      // how the other program takes the lock
    Release release;        // and how it lets go
    bool holder_row_kept;   // whether the row it wrote while holding the lock stays
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class ProcessLock : public ::testing::TestWithParam<LockCase> {};

std::string save(const expenses::Services& s, const std::string& vendor) {
    auto r = expenses::dispatch(s, "save_expense", R"({"expense":{"amount":5,"vendor":")" + vendor + R"("}})");
    return r ? "saved" : r.error();
}

TEST_P(ProcessLock, SaveFailsWhileAnotherProcessHoldsTheLockAndSucceedsAfter) {
    const LockCase& c = GetParam();
    if (std::string_view(SQLITE3_CLI).empty())
        GTEST_SKIP() << "no sqlite3 shell to hold the lock (scripts/install-deps.sh --test installs it)";
    TempDir dir;
    const std::string path = dir.file("expenses.db");
    auto conn = expenses::open_store(path);
    ASSERT_TRUE(conn) << conn.error();
    expenses::DbState db(std::move(*conn));
    const expenses::Services services{&db, nullptr, nullptr};
    ASSERT_EQ(save(services, "before"), "saved");

    ChildProcess holder({SQLITE3_CLI, "-batch", path});
    holder.write(std::string(c.begin) + ";\nINSERT INTO expenses (vendor,amount) VALUES ('holder',1);\nSELECT 'held';\n");
    ASSERT_EQ(holder.read_line(), "held");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(save(services, "blocked"), "database is locked");
    const auto waited = std::chrono::steady_clock::now() - start;
    // Reported, not asserted: that the save waits is shown by the case where the lock goes
    // away within the timeout and the save then succeeds.
    RecordProperty("waited_ms", static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    EXPECT_FALSE(db.poisoned());

    switch (c.release) {
        case Release::Commit:
            holder.write("COMMIT;\nSELECT 'released';\n");
            ASSERT_EQ(holder.read_line(), "released");
            break;
        case Release::Rollback:
            holder.write("ROLLBACK;\nSELECT 'released';\n");
            ASSERT_EQ(holder.read_line(), "released");
            break;
        case Release::Kill:
            holder.kill(SIGKILL);
            holder.wait();
            break;
    }
    EXPECT_EQ(save(services, "after"), "saved");

    RawDb raw(path);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    std::vector<std::vector<std::string>> expected = {{"before"}, {"after"}};
    if (c.holder_row_kept) expected.insert(expected.begin() + 1, {"holder"});
    EXPECT_EQ(raw.rows("SELECT vendor FROM expenses ORDER BY id"), expected);
}

INSTANTIATE_TEST_SUITE_P(Holders, ProcessLock,
                         ::testing::Values(LockCase{"immediate_then_commit", "BEGIN IMMEDIATE", Release::Commit, true},
                                           LockCase{"immediate_then_rollback", "BEGIN IMMEDIATE", Release::Rollback, false},
                                           LockCase{"exclusive_then_killed", "BEGIN EXCLUSIVE", Release::Kill, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace robustness
