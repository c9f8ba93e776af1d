// The daily automatic backup: made once per calendar day on its own thread, stopped cleanly when
// the program closes, its failure told once through backup_status.
#include "backup/schedule.hpp"

#include "backup/backup.hpp"
#include "fixture.hpp"
#include "os_text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using expenses::DailyBackup;
using expenses::LocalTime;
using namespace std::chrono_literals;

constexpr LocalTime kMorning{2026, 12, 17, 8, 0, 0};
constexpr LocalTime kEvening{2026, 12, 17, 19, 30, 0};
constexpr LocalTime kNextDay{2026, 12, 18, 8, 0, 0};
// Bounds for waiting on the thread; only a hang ever reaches them.
constexpr auto kBound = 60s;

class DailyBackupTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        folder_ = dir_.file("backups");
    }

    std::vector<std::string> listed() {
        std::vector<std::string> names;
        auto found = expenses::list_backups(folder_);
        if (!found)
            ADD_FAILURE() << found.error();
        else
            for (const auto& info : *found) names.push_back(info.name);
        return names;
    }

    // backup_status as the page reads it, through the command table.
    test::ordered_json status(DailyBackup& daily) {
        services_.daily_backup = &daily;
        auto answer = ok_json("backup_status");
        services_.daily_backup = nullptr;
        return answer;
    }

    // Runs one day's backup to its end and answers its first status.
    test::ordered_json run_to_end(const LocalTime& now) {
        DailyBackup daily(*db_, folder_, now);
        EXPECT_TRUE(daily.wait_for(kBound));
        return status(daily);
    }

    std::string folder_;
};

const test::ordered_json kIdle = {{"running", false}, {"error", nullptr}};

TEST_F(DailyBackupTest, MakesOneBackupPerCalendarDay) {
    save({{"amount", 3.5}, {"vendor", "Kept"}});
    EXPECT_EQ(ok_json("backup_status"), kIdle) << "no automatic backup started: idle, not an error";

    EXPECT_EQ(run_to_end(kMorning), kIdle);
    EXPECT_EQ(listed(), std::vector<std::string>{"expenses-2026-12-17-080000.db"});
    EXPECT_EQ(test::RawDb(folder_ + "/expenses-2026-12-17-080000.db").integer("SELECT count(*) FROM expenses"), 1);

    EXPECT_EQ(run_to_end(kEvening), kIdle) << "a second start on the same day";
    EXPECT_EQ(listed(), std::vector<std::string>{"expenses-2026-12-17-080000.db"});

    EXPECT_EQ(run_to_end(kNextDay), kIdle);
    EXPECT_EQ(listed(), (std::vector<std::string>{"expenses-2026-12-18-080000.db", "expenses-2026-12-17-080000.db"}));
}

TEST_F(DailyBackupTest, PrunesOldCopiesAfterItsBackup) {
    // Two copies of one old day: retention keeps only the newest of a day.
    ASSERT_TRUE(expenses::create_backup(*db_, folder_, LocalTime{2026, 12, 10, 8, 0, 0}));
    ASSERT_TRUE(expenses::create_backup(*db_, folder_, LocalTime{2026, 12, 10, 9, 0, 0}));
    EXPECT_EQ(run_to_end(kMorning), kIdle);
    EXPECT_EQ(listed(), (std::vector<std::string>{"expenses-2026-12-17-080000.db", "expenses-2026-12-10-090000.db"}));
}

TEST_F(DailyBackupTest, ClosingStopsACopyInProgressAndLeavesNothingBehind) {
    // Enough pages that the copy takes many steps.
    raw().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO expenses "
        "(expense_date, vendor, amount, notes) SELECT '2026-01-01', 'v' || i, i, printf('%.*c', 300, 'n') FROM n");
    std::mutex mutex;
    std::condition_variable_any changed;
    bool copying = false;
    std::atomic<int> steps = 0;
    expenses::DailyBackupOptions options;
    options.pages_per_step = 1;
    // Holds the copy after its first step until the program closes.
    options.between_steps = [&](std::stop_token stop) {
        ++steps;
        std::unique_lock lock(mutex);
        copying = true;
        changed.notify_all();
        changed.wait_for(lock, stop, kBound, [] { return false; });
    };
    {
        std::optional<DailyBackup> daily(std::in_place, *db_, folder_, kMorning, options);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, kBound, [&] { return copying; }));
        }
        EXPECT_EQ(status(*daily), (test::ordered_json{{"running", true}, {"error", nullptr}}));
        save({{"amount", 1.0}, {"vendor", "saved while the copy runs"}});
        daily.reset();  // the window closed
    }
    EXPECT_EQ(steps.load(), 1) << "the copy went on after the stop";
    EXPECT_EQ(listed(), std::vector<std::string>{});
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(test::fs_path(folder_), ec)) << "the temporary was left behind";
    EXPECT_EQ(expense_count(), 301);
}

// A file where the folder should be: it cannot be made, whoever runs the test (root included).
TEST_F(DailyBackupTest, AFailureIsToldOnceAndTheProgramGoesOn) {
    test::write_file(folder_, "a file where the folder should be");
    DailyBackup daily(*db_, folder_, kMorning);
    ASSERT_TRUE(daily.wait_for(kBound));
#ifdef _WIN32
    const std::string why = test::os_text(183, "Cannot create a file when that file already exists.");
#else
    const std::string why = test::os_text(ENOTDIR, "Not a directory");
#endif
    const std::string folder = folder_;
    EXPECT_EQ(status(daily),
              (test::ordered_json{{"running", false}, {"error", "cannot write a backup into " + folder + ": " + why}}));
    EXPECT_EQ(status(daily), kIdle) << "told once";
    save({{"amount", 2.0}});  // the connection is free
    EXPECT_EQ(expense_count(), 1);
}

}  // namespace
