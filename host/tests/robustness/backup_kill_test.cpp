// A process killed at any moment while it backs up (or prunes old backups) leaves the database
// as it was and never leaves a listed backup that is incomplete or fails SQLite's integrity
// check: the copy is renamed into view only once written, checked and flushed.
#include "child_process.hpp"
#include "scratch.hpp"

#include "backup/backup.hpp"
#include "backup/names.hpp"
#include "db/store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <thread>

namespace robustness {
namespace {

#ifdef _WIN32
constexpr int kKills = 40;  // under Wine each start of the maker and each file open cost much more
#else
constexpr int kKills = 100;
#endif
constexpr int kRows = 6000;  // with their notes, a file of about 3 MB

// What the rows hold, in one line: the maker only reads the database, so this never changes.
std::string digest(const std::string& db) {
    return RawDb(db).text("SELECT count(*) || ' ' || max(id) || ' ' || total(amount) || ' ' || total(length(notes)) || "
                          "' ' || total(id * unicode(notes)) || ' ' || total(length(vendor)) FROM expenses");
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(test::fs_path(folder), ec))
        names.push_back(test::utf8_of(entry.path().filename()));
    return names;
}

TEST(BackupKill, AKilledBackupLeavesTheDatabaseAndEveryListedCopySound) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> lines_before_kill(0, 3);
    std::uniform_int_distribution<int> extra_delay_us(0, 40000);

    TempDir dir;
    const std::string db = dir.file("expenses.db");
    const std::string folder = dir.file("backups");
    {
        auto conn = expenses::open_store(db);
        ASSERT_TRUE(conn) << conn.error();
    }
    RawDb(db).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(kRows) +
                   ") INSERT INTO expenses (expense_date, category, vendor, amount, notes) "
                   "SELECT date('2024-01-01', '+' || (i % 700) || ' days'), 'Travel', 'vendor ' || i, i * 0.25, "
                   "printf('%.*c', 400, char(97 + i % 26)) FROM n");
    const std::string rows = digest(db);
    ASSERT_TRUE(rows.starts_with(std::to_string(kRows) + " ")) << rows;

    std::set<std::string> verified;  // copies already found complete and sound
    int made = 0, pruned = 0, mid_copy = 0;
    for (int run = 0; run < kKills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Days of one run never reach the next run's: every name is made once.
        ChildProcess maker({BACKUP_MAKER, db, folder, std::to_string(run * 10)});
        for (int i = lines_before_kill(rng); i > 0; --i) {
            auto line = maker.read_line();
            ASSERT_TRUE(line) << "the backup maker stopped on its own";
            ASSERT_TRUE(line->starts_with("made ") || line->starts_with("pruned ")) << *line;
            made += line->starts_with("made ");
            pruned += line->starts_with("pruned ");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(extra_delay_us(rng)));
        maker.kill_hard();
        ASSERT_TRUE(ChildProcess::killed_hard(maker.wait())) << "the backup maker ended by itself";
        for (const auto& line : maker.read_remaining_lines()) {
            ASSERT_FALSE(line.starts_with("ERR")) << line;
            made += line.starts_with("made ");
            pruned += line.starts_with("pruned ");
        }

        ASSERT_EQ(RawDb(db).text("PRAGMA integrity_check"), "ok");
        ASSERT_EQ(digest(db), rows) << "the database changed";

        const auto listed = expenses::list_backups(folder);
        ASSERT_TRUE(listed) << listed.error();
        for (const auto& b : *listed) {
            ASSERT_FALSE(b.error) << b.name << ": " << *b.error;
            ASSERT_EQ(b.expenses, kRows) << b.name;
            if (verified.contains(b.name)) continue;
            ASSERT_EQ(RawDb(folder + "/" + b.name).text("PRAGMA integrity_check"), "ok") << b.name;
            ASSERT_EQ(digest(folder + "/" + b.name), rows) << b.name;
            verified.insert(b.name);
        }
        // Only backups and the temporary of a copy the kill interrupted (the program removes such
        // a temporary once it is an hour old; the test at once, as each is a few MB).
        bool left_temporary = false;
        for (const auto& name : names_in(folder)) {
            if (expenses::is_backup_temporary(name)) {
                left_temporary = true;
                std::filesystem::remove(test::fs_path(folder + "/" + name));
            } else {
                ASSERT_TRUE(expenses::parse_backup_name(name)) << "a stray file: " << name;
            }
        }
        mid_copy += left_temporary;
    }
    std::cout << "[ figures  ] " << kKills << " kills survived (" << mid_copy << " in the middle of a copy), " << made
              << " backups made and " << pruned << " prunings finished before their kill, " << verified.size()
              << " copies found complete and sound\n";
    RecordProperty("kills", kKills);
    RecordProperty("kills_mid_copy", mid_copy);
    RecordProperty("backups_made", made);
}

}  // namespace
}  // namespace robustness
