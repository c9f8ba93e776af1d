// Backup copies of the open database: made beside it under a temporary name, listed, pruned and
// put back through the open connection.
#include "backup/backup.hpp"

#include "fixture.hpp"
#include "os_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace {

using expenses::BackupInfo;
using expenses::LocalTime;
using test::RawDb;

// A fixed time makes file names predictable: this one gives expenses-2026-12-17-134502.db.
constexpr LocalTime kNow{2026, 12, 17, 13, 45, 2};

// The fixture calls the backup functions directly, with the folder and the time as arguments, so a
// test can place copies on chosen days without waiting for a clock. Its helpers read results
// independently of those functions: rows_of() opens a database file by path, and folder_entries()
// lists what is really on disk, including temporaries that list_backups leaves out.
class BackupTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Only names the path. The folder appears with the first backup or planted file, which
        // lets tests begin with it missing.
        folder_ = dir_.file("backups");
    }

    // `count` expenses with notes of a few hundred bytes: a file of many pages.
    void fill(int count) {
        RawDb db = raw();
        // The recursive query counts from 1 to `count`, and printf repeats 'n' 300 times for the
        // notes. It starts from one row before testing the limit, so `count` must be at least 1.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
                ") INSERT INTO expenses (expense_date, category, vendor, amount, notes) SELECT '2026-01-01', 'Travel', "
                "'vendor ' || i, i * 1.25, printf('%.*c', 300, 'n') FROM n");
    }

    // Works on the live database and on a copy alike, so the two can be compared with ==. Ordering
    // by id keeps the result independent of how the rows are stored.
    std::vector<std::vector<std::string>> rows_of(const std::string& path) {
        return RawDb(path).rows("SELECT id, expense_date, category, vendor, amount, payment_method, notes FROM expenses "
                                "ORDER BY id");
    }

    std::vector<std::string> folder_entries() {
        std::vector<std::string> out;
        // With an error code the iterator does not throw when the folder is missing; the loop is
        // skipped and the list is empty.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(test::fs_path(folder_), ec))
            out.push_back(test::utf8_of(e.path().filename()));
        std::sort(out.begin(), out.end());
        return out;
    }

    BackupInfo backup(const LocalTime& now = kNow, const expenses::BackupOptions& options = {}) {
        auto made = expenses::create_backup(*db_, folder_, now, options);
        if (!made) {
            // GoogleTest's ASSERT macros need a function returning void, so a failure is recorded
            // here and an empty BackupInfo returned. The test goes on and fails at its end.
            ADD_FAILURE() << made.error();
            return {};
        }
        return *made;
    }

    std::string folder_;
};

TEST_F(BackupTest, CopiesEveryRowIntoANamedCheckedFileAndNothingElse) {
    fill(200);
    // The accented letter is two bytes in UTF-8 and the notes hold a line break, so the comparison
    // of rows also covers text that is not plain ASCII on one line. This row brings the count to
    // 201.
    save({{"amount", 9.5}, {"vendor", "Caf\xc3\xa9"}, {"notes", "line\nbreak"}});
    const BackupInfo made = backup();

    EXPECT_EQ(made.name, "expenses-2026-12-17-134502.db");
    EXPECT_EQ(made.time, kNow);
    EXPECT_EQ(made.expenses, 201);
    EXPECT_FALSE(made.error);
    const std::string path = folder_ + "/" + made.name;
    EXPECT_EQ(made.size, std::filesystem::file_size(test::fs_path(path)));
    // Checked before RawDb opens the copy, so a file that SQLite might add on opening cannot
    // confuse the result.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{made.name}) << "a temporary or journal was left behind";
    EXPECT_EQ(RawDb(path).text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(rows_of(path), rows_of(path_));
    // Another table is compared as well, to show that the copy is of the whole database and not of
    // the expenses alone.
    EXPECT_EQ(RawDb(path).rows("SELECT * FROM business"), raw().rows("SELECT * FROM business"));
}

// All three calls pass the same kNow, so they compete for one name. The first gets the plain name
// and numbering starts at 2; no earlier copy is overwritten, as the three entries show.
TEST_F(BackupTest, ASecondCopyWithinTheSameSecondGetsTheNextSuffix) {
    EXPECT_EQ(backup().name, "expenses-2026-12-17-134502.db");
    EXPECT_EQ(backup().name, "expenses-2026-12-17-134502-2.db");
    EXPECT_EQ(backup().name, "expenses-2026-12-17-134502-3.db");
    EXPECT_EQ(folder_entries().size(), 3u);
}

TEST_F(BackupTest, SavesBetweenStepsGoThroughAndEndUpInTheCopy) {
    fill(300);
    int saved_during = 0;
    expenses::BackupOptions options;
    // Small steps make the copy of 300 long rows call between_steps often enough for five saves.
    options.pages_per_step = 2;
    // A lock held across the whole copy would hang this save (and the test would time out).
    options.between_steps = [&] {
        // The cap fixes the total at 300 + 5 = 305 and lets the copy finish without new writes in
        // each step.
        if (saved_during < 5) {
            save({{"amount", 1.0}, {"vendor", "during " + std::to_string(saved_during)}});
            ++saved_during;
        }
    };
    const BackupInfo made = backup(kNow, options);
    // Without this check a copy done in a few large steps would pass while hardly testing saves in
    // between.
    EXPECT_EQ(saved_during, 5) << "the copy took fewer steps than expected";
    EXPECT_EQ(made.expenses, 305);
    EXPECT_EQ(rows_of(folder_ + "/" + made.name), rows_of(path_));
}

TEST_F(BackupTest, ACancelledBackupLeavesNoFileBehind) {
    fill(300);
    std::stop_source stop;
    int steps = 0;
    expenses::BackupOptions options;
    options.pages_per_step = 2;
    options.stop = stop.get_token();
    options.between_steps = [&] {
        // The stop is requested inside the third call. The count still being 3 afterwards shows
        // that the copy took no further step once asked to stop.
        if (++steps == 3) stop.request_stop();
    };
    const auto made = expenses::create_backup(*db_, folder_, kNow, options);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "the backup was cancelled");
    EXPECT_EQ(steps, 3);
    // Neither the temporary nor a finished copy may remain.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{});
    save({{"amount", 2.0}});  // the connection is free again
}

TEST_F(BackupTest, AFolderThatCannotBeMadeIsTold) {
    test::write_file(folder_, "a file where the folder should be");
    const auto made = expenses::create_backup(*db_, folder_, kNow);
    ASSERT_FALSE(made);
#ifdef _WIN32
    // The message repeats the folder exactly as the caller passed it, followed by the system's own
    // text, which differs between platforms.
    EXPECT_EQ(made.error(), "cannot write a backup into " + folder_ + ": " +
                                test::os_text(183, "Cannot create a file when that file already exists."));
#else
    EXPECT_EQ(made.error(), "cannot write a backup into " + folder_ + ": " + test::os_text(ENOTDIR, "Not a directory"));
#endif
}

TEST_F(BackupTest, ListsOurCopiesNewestFirstAndADamagedOneWithItsError) {
    // The copy of the 15th holds these three expenses; the save after it makes four, so the counts
    // show which state each copy was taken from.
    fill(3);
    backup({2026, 12, 15, 9, 0, 0});
    save({{"amount", 1.0}});
    backup({2026, 12, 17, 8, 0, 0});
    backup({2026, 12, 17, 8, 0, 0});
    // Not ours, or not finished: never listed.
    test::write_file(folder_ + "/notes.txt", "mine");
    // Shaped like a backup name, but there is no month 13.
    test::write_file(folder_ + "/expenses-2026-13-01-000000.db", "");
    test::write_file(folder_ + "/.expenses-backup-0123456789abcdef.partial", "half");
    // A directory with a valid backup name must be left out too. Its date is the newest, so it
    // would come first if it were listed.
    std::filesystem::create_directory(test::fs_path(folder_ + "/expenses-2026-12-18-000000.db"));
    // Named as ours but not a database: listed, with what is wrong with it.
    test::write_file(folder_ + "/expenses-2026-12-16-000000.db", std::string(4096, 'x'));

    const auto listed = expenses::list_backups(folder_);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> names;
    for (const auto& b : *listed) names.push_back(b.name);
    // Copies are ordered by the time in their names. Within one second the higher suffix is newer,
    // so "-2" precedes the plain name. The damaged file takes its place by name as well, between
    // the 17th and the 15th.
    EXPECT_EQ(names, (std::vector<std::string>{"expenses-2026-12-17-080000-2.db", "expenses-2026-12-17-080000.db",
                                               "expenses-2026-12-16-000000.db", "expenses-2026-12-15-090000.db"}));
    // The indexing below needs all four entries.
    ASSERT_EQ(listed->size(), 4u);
    EXPECT_EQ((*listed)[0].expenses, 4);
    EXPECT_EQ((*listed)[0].time, (LocalTime{2026, 12, 17, 8, 0, 0}));
    EXPECT_FALSE((*listed)[0].error);
    EXPECT_EQ((*listed)[2].error, "file is not a database");
    // The size comes from the file and is known even when its content cannot be read as a
    // database.
    EXPECT_EQ((*listed)[2].size, 4096u);
    EXPECT_EQ((*listed)[2].expenses, 0);
    EXPECT_EQ((*listed)[3].expenses, 3);

    // A folder that does not exist is a successful, empty result, not an error.
    const auto none = expenses::list_backups(dir_.file("no such folder"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
}

TEST_F(BackupTest, IsDueOncePerCalendarDay) {
    EXPECT_TRUE(expenses::backup_due(folder_, kNow)) << "no folder yet";
    // Less than fourteen hours before kNow but on the previous date: the calendar day decides, not
    // the time elapsed.
    backup({2026, 12, 16, 23, 59, 59});
    // Carries the right day, but the ".old" ending means it is no backup and must not count as
    // one.
    test::write_file(folder_ + "/expenses-2026-12-17-000000.db.old", "");
    EXPECT_TRUE(expenses::backup_due(folder_, kNow));
    // A copy from the first second of the day covers it up to 23:59:59; the next midnight makes a
    // backup due again.
    backup({2026, 12, 17, 0, 0, 0});
    EXPECT_FALSE(expenses::backup_due(folder_, kNow));
    EXPECT_FALSE(expenses::backup_due(folder_, {2026, 12, 17, 23, 59, 59}));
    EXPECT_TRUE(expenses::backup_due(folder_, {2026, 12, 18, 0, 0, 0}));
}

TEST_F(BackupTest, PruningRemovesOnlyOurOldCopiesAndStaleTemporaries) {
    for (int day = 1; day <= 10; ++day) backup({2026, 12, day, 12, 0, 0});
    // A second copy on the 10th, an hour later, so the one made at noon is no longer that day's
    // newest.
    backup({2026, 12, 10, 13, 0, 0});
    test::write_file(folder_ + "/notes.txt", "mine");
    test::write_file(folder_ + "/expenses-2026-12-01-120000.db.old", "mine too");
    const std::string stale = folder_ + "/.expenses-backup-00000000000000aa.partial";
    // Both temporaries have the same form of name, so only their age can tell an abandoned one
    // from one still being written.
    const std::string fresh = folder_ + "/.expenses-backup-00000000000000bb.partial";
    test::write_file(stale, "killed");
    test::write_file(fresh, "being written");
    namespace fs = std::filesystem;
    // Two hours back is old enough to count as abandoned, while the file written a moment ago must
    // survive.
    fs::last_write_time(test::fs_path(stale), fs::file_time_type::clock::now() - std::chrono::hours(2));

    // Eleven copies go in and seven stay, so four are removed. The result names only these, newest
    // first; the stale temporary is deleted without being listed.
    const auto removed = expenses::prune_backups(folder_);
    ASSERT_TRUE(removed) << removed.error();
    // Kept: the newest copy of each day from the 4th to the 10th. The two ISO weeks (30 November
    // to 6 December, 7 to 13 December) and the month have their newest among those already.
    EXPECT_EQ(*removed, (std::vector<std::string>{"expenses-2026-12-10-120000.db", "expenses-2026-12-03-120000.db",
                                                  "expenses-2026-12-02-120000.db", "expenses-2026-12-01-120000.db"}));
    EXPECT_EQ(folder_entries(),
              (std::vector<std::string>{".expenses-backup-00000000000000bb.partial", "expenses-2026-12-01-120000.db.old",
                                        "expenses-2026-12-04-120000.db", "expenses-2026-12-05-120000.db",
                                        "expenses-2026-12-06-120000.db", "expenses-2026-12-07-120000.db",
                                        "expenses-2026-12-08-120000.db", "expenses-2026-12-09-120000.db",
                                        "expenses-2026-12-10-130000.db", "notes.txt"}));
    // Pruning what is already pruned removes nothing: the rule gives the same answer for the
    // copies it kept.
    const auto again = expenses::prune_backups(folder_);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->empty());
}

TEST_F(BackupTest, RestorePutsTheCopyBackAndKeepsWhatItReplaced) {
    fill(50);
    const auto before = rows_of(path_);
    const BackupInfo chosen = backup({2026, 12, 16, 9, 0, 0});
    // Ten of the fifty expenses remain, and the save below makes eleven. Changing the business
    // name shows later that the restore covers that table too.
    raw().exec("DELETE FROM expenses WHERE id > 10; UPDATE business SET name='Changed'");
    save({{"amount", 7.0}, {"vendor", "after the backup"}});
    const auto replaced = rows_of(path_);

    // kNow names the copy of the replaced state. The chosen backup is dated a day earlier, so the
    // two names cannot clash.
    const auto restored = expenses::restore_backup(*db_, folder_, chosen.name, kNow);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(restored->restored.name, chosen.name);
    EXPECT_EQ(restored->restored.expenses, 50);
    EXPECT_EQ(restored->previous.name, "expenses-2026-12-17-134502.db");
    EXPECT_EQ(restored->previous.expenses, 11);
    EXPECT_EQ(rows_of(path_), before);
    EXPECT_EQ(raw().text("SELECT name FROM business"), "My Business");
    // The safety copy must match the state just before the restore row for row, not only in its
    // count.
    EXPECT_EQ(rows_of(folder_ + "/" + restored->previous.name), replaced);
    // The program's connection goes on with the restored data.
    EXPECT_EQ(expense_count(), 50);
    // The restored rows have ids 1 to 50, so the next is 51.
    EXPECT_EQ(save({{"amount", 1.0}}), 51) << "ids go on from the restored rows";
    EXPECT_EQ(raw().text("PRAGMA integrity_check"), "ok");
}

TEST_F(BackupTest, RestoreRefusesWhatIsNotAGoodBackupAndChangesNothing) {
    save({{"amount", 3.0}});
    backup({2026, 12, 16, 9, 0, 0});
    test::write_file(folder_ + "/expenses-2026-12-15-000000.db", std::string(4096, 'x'));
    // A database named as a backup whose expenses table's root page (page 2) was overwritten.
    RawDb(folder_ + "/expenses-2026-12-14-000000.db")
        .exec("PRAGMA page_size=4096; CREATE TABLE expenses (id INTEGER PRIMARY KEY, notes TEXT);"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
              "INSERT INTO expenses (notes) SELECT printf('%.*c', 100, 'a') || i FROM n");
    {
        // The RawDb above is a temporary that ends with its statement, so the bytes are read only
        // after it is gone.
        auto bytes = *test::read_file(folder_ + "/expenses-2026-12-14-000000.db");
        // Ensures that page 2 lies wholly inside the file and that the table is larger than its
        // root page.
        ASSERT_GT(bytes.size(), 3 * 4096u);
        // Bytes 4096 to 8191 are page 2. Page 1, with the file header and the schema, stays
        // intact, so the file still looks like a database that has an expenses table.
        for (std::size_t i = 4096; i < 2 * 4096; ++i) bytes[i] = 'Z';
        test::write_file(folder_ + "/expenses-2026-12-14-000000.db", bytes);
    }
    // A sound database but without an expenses table, so it must be refused for its content.
    RawDb(folder_ + "/expenses-2026-12-13-000000.db").exec("CREATE TABLE other (x)");
    // This file really exists, so the "../" case below is refused because of its name and not
    // because nothing is found there.
    test::write_file(dir_.file("expenses-2026-12-12-000000.db"), "outside the folder");

    const auto before_rows = rows_of(path_);
    const auto before_folder = folder_entries();
    struct Case {
        std::string name;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"expenses-2026-12-01-000000.db", "no backup named expenses-2026-12-01-000000.db"},
        {"../expenses-2026-12-12-000000.db", "no backup named ../expenses-2026-12-12-000000.db"},
        {"..\\expenses-2026-12-12-000000.db", "no backup named ..\\expenses-2026-12-12-000000.db"},
        {"notes.txt", "no backup named notes.txt"},
        {"", "no backup named "},
        {"expenses-2026-12-15-000000.db", "the backup expenses-2026-12-15-000000.db is damaged: file is not a database"},
        {"expenses-2026-12-13-000000.db", "the backup expenses-2026-12-13-000000.db is damaged: no such table: expenses"},
    };
    for (const auto& c : cases) {
        const auto restored = expenses::restore_backup(*db_, folder_, c.name, kNow);
        ASSERT_FALSE(restored) << c.name;
        EXPECT_EQ(restored.error(), c.error);
    }
    // Kept out of the table because the text after the colon is SQLite's description of the
    // damage, so only the start of the message is compared.
    const auto broken = expenses::restore_backup(*db_, folder_, "expenses-2026-12-14-000000.db", kNow);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("the backup expenses-2026-12-14-000000.db is damaged: ")) << broken.error();
    // "ok" is what SQLite's integrity check answers when it finds nothing wrong, so it must not
    // appear as the reason for a refusal.
    EXPECT_NE(broken.error(), "the backup expenses-2026-12-14-000000.db is damaged: ok");

    // Compared once, after every refusal, so a change made by any of them would show.
    EXPECT_EQ(rows_of(path_), before_rows);
    EXPECT_EQ(folder_entries(), before_folder) << "a refused restore made a backup";
}

}  // namespace
