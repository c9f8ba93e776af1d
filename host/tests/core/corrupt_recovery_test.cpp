// A start whose expenses.db is damaged: the hint (where the backups are, or that there is none),
// the offer of the newest good backup through a prompt, and the file work of a restore (the
// damaged file kept under another name).
#include "backup/corrupt_recovery.hpp"
#include "db/schema.hpp"
#include "db/store.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using expenses::LocalTime;
using test::RawDb;

// Exercises the way from a failed start to a restored backup. The fixture puts junk bytes in
// expenses.db beside an empty backups folder; the tests add copies, run the recovery with a
// scripted prompt, and check the returned value or error, the offers the prompt recorded and the
// files left on disk. Others call the hint, replacement and detection functions directly. The
// clock is passed in as this fixed time, so names made from it can be compared as exact text.
constexpr LocalTime kNow{2026, 12, 17, 13, 45, 2};
// The restore test checks that init_db fails with exactly this text on the junk file, so passing
// the literal to the recovery elsewhere matches a real start.
const std::string kFailure = "file is not a database";
// Made from kNow: 13:45:02 on 2026-12-17 becomes 2026-12-17-134502. Change the two together.
const std::string kKept = "expenses.db.corrupt-2026-12-17-134502";
// SQLite expects a fixed signature at the start of a non-empty file, so a page of x is refused.
// The parentheses matter: braces would pick the character-list constructor instead of count and
// fill.
const std::string kNotADatabase(4096, 'x');

// Plays the user: the answer is fixed at construction, and the recorded calls let a test tell what
// was offered as well as that nothing was.
class FakePrompt final : public expenses::RestorePrompt {
public:
    explicit FakePrompt(bool restore) : restore_(restore) {}
    bool offer_restore(const std::string& message, const std::string& when) override {
        // Recorded whatever the answer is, so a refused offer can still be counted.
        offers.push_back({message, when});
        return restore_;
    }
    struct Offer {
        std::string message, when;
    };
    std::vector<Offer> offers;

private:
    bool restore_;
};

// A good database file holding one expense whose vendor is `vendor`.
void make_database(const std::string& path, const std::string& vendor) {
    // Opened through the store first so that the expenses table exists when the second connection
    // inserts its row.
    auto conn = expenses::open_store(path);
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(conn.has_value()) << conn.error();
    // The vendor is pasted between single quotes as it is, so callers pass plain words without a
    // quote in them.
    RawDb(path).exec("INSERT INTO expenses (expense_date, vendor, amount) VALUES ('2026-12-01', '" + vendor + "', 7)");
}

class CorruptRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder starts empty, so a test that adds no copy has no backup to offer.
        ASSERT_TRUE(expenses::create_folders(backups_).has_value());
        test::write_file(db_, kNotADatabase);
    }

    std::string backup(const std::string& name) const { return expenses::join_path(backups_, name); }
    // The full text expected when a good backup exists: the original failure, a line break, then
    // the hint. The prompt shows it, and a refusal returns the same text as the error.
    std::string told() const { return kFailure + "\n" + expenses::damaged_database_hint(backups_); }

    // A null prompt means there is no one to ask, which must end in the hint alone.
    std::expected<void, std::string> recover(expenses::RestorePrompt* prompt) {
        return expenses::recover_damaged_database(db_, backups_, kFailure, prompt, kNow);
    }

    // Must stay declared before the two paths: members are initialised in declaration order, and
    // both initialisers call dir_.file.
    test::TempDir dir_;
    std::string db_ = dir_.file("expenses.db");
    std::string backups_ = dir_.file("backups");
};

TEST_F(CorruptRecovery, HintSaysWhereTheBackupsAreAndHowToRestoreOne) {
    EXPECT_EQ(expenses::damaged_database_hint("/home/a/.local/share/com.parvella.expenses/backups"),
              "The backups are in /home/a/.local/share/com.parvella.expenses/backups. To restore one, move expenses.db "
              "away and put a copy of the backup in its place as expenses.db; started from the desktop menu, the "
              "program offers the newest backup itself.");
    EXPECT_EQ(expenses::no_backup_hint("/home/a/.local/share/com.parvella.expenses/expenses.db"),
              "There is no backup of expenses.db yet. The damaged file is "
              "/home/a/.local/share/com.parvella.expenses/expenses.db; move it elsewhere and start the program "
              "again to begin with an empty file, or ask for help to recover it.");
    // Single digits are padded and the seconds dropped, so 2026, 1, 2, 3, 4, 5 reads 2026-01-02
    // 03:04.
    EXPECT_EQ(expenses::readable_time({2026, 1, 2, 3, 4, 5}), "2026-01-02 03:04");
}

TEST_F(CorruptRecovery, RestoreKeepsTheDamagedFilesAndPutsTheNewestBackupInPlace) {
    make_database(backup("expenses-2026-12-15-080000.db"), "older");
    make_database(backup("expenses-2026-12-16-090807.db"), "newest");
    test::write_file(db_ + "-wal", "wal bytes");
    {
        // The program's own attempt, which leaves SQLite's companion files as they then are.
        auto conn = expenses::Connection::open(db_);
        // Opening succeeds even on junk, since SQLite does not read the file's header until the
        // first real access. The failure therefore shows up in init_db.
        ASSERT_TRUE(conn.has_value());
        auto init = expenses::init_db(*conn);
        ASSERT_FALSE(init.has_value());
        ASSERT_EQ(init.error(), kFailure);
    }
    FakePrompt prompt(true);

    auto done = recover(&prompt);
    ASSERT_TRUE(done.has_value()) << done.error();
    // ASSERT rather than EXPECT, because the next lines index the first offer.
    ASSERT_EQ(prompt.offers.size(), 1u);
    EXPECT_EQ(prompt.offers[0].message, told());
    // The time comes from the backup's name: 090807 is shown as 09:08, without its seconds.
    EXPECT_EQ(prompt.offers[0].when, "2026-12-16 09:08");

    // SQLite itself dropped the -wal of a file that is no database when the attempt closed.
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"backups", "expenses.db", kKept}));
    // The damaged bytes are moved, not altered, which leaves them available for a later attempt to
    // recover data.
    EXPECT_EQ(test::read_file(dir_.file(kKept)), kNotADatabase);
    // Opened only after the folder listing was compared, so files this connection might create
    // cannot disturb that check.
    RawDb restored(db_);
    EXPECT_EQ(restored.text("PRAGMA quick_check"), "ok");
    EXPECT_EQ(restored.rows("SELECT vendor FROM expenses"), (std::vector<std::vector<std::string>>{{"newest"}}));
    // The backups stay as they were.
    EXPECT_EQ(RawDb(backup("expenses-2026-12-16-090807.db")).text("SELECT vendor FROM expenses"), "newest");
}

// Companions that outlived SQLite's own attempt go with the damaged file, named alike, before the
// copy takes its place: a journal left beside the new file would be played into it.
TEST_F(CorruptRecovery, CompanionFilesAreKeptUnderTheDamagedFilesNewName) {
    make_database(backup("expenses-2026-12-16-090807.db"), "newest");
    test::write_file(db_ + "-wal", "wal bytes");
    test::write_file(db_ + "-journal", "journal bytes");
    // Called directly, with no earlier attempt to open the file, because SQLite would drop the
    // -wal when such an attempt closed.
    auto kept = expenses::replace_damaged_database(db_, backup("expenses-2026-12-16-090807.db"), kNow);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    // The result is the bare new name, without its folder.
    EXPECT_EQ(*kept, kKept);
    EXPECT_EQ(dir_.entries(),
              (std::vector<std::string>{"backups", "expenses.db", kKept, kKept + "-journal", kKept + "-wal"}));
    // The suffix follows the whole new name, as in expenses.db.corrupt-2026-12-17-134502-wal,
    // which is where SQLite looks for the companion of a file so named.
    EXPECT_EQ(test::read_file(dir_.file(kKept + "-wal")), "wal bytes");
    EXPECT_EQ(test::read_file(dir_.file(kKept + "-journal")), "journal bytes");
    EXPECT_EQ(RawDb(db_).text("SELECT vendor FROM expenses"), "newest");
}

TEST_F(CorruptRecovery, SecondDamagedFileInTheSameSecondGetsTheNextName) {
    make_database(backup("expenses-2026-12-16-090807.db"), "newest");
    // Takes the name the recovery would choose first, as if another restore had run within the
    // same second.
    test::write_file(dir_.file(kKept), "an earlier damaged file");
    FakePrompt prompt(true);
    ASSERT_TRUE(recover(&prompt).has_value());
    EXPECT_EQ(test::read_file(dir_.file(kKept)), "an earlier damaged file");
    // Numbering starts at 2, and the file already holding the plain name is not overwritten.
    EXPECT_EQ(test::read_file(dir_.file(kKept + "-2")), kNotADatabase);
}

TEST_F(CorruptRecovery, QuitChangesNothing) {
    make_database(backup("expenses-2026-12-16-090807.db"), "newest");
    const auto before = dir_.entries();
    FakePrompt prompt(false);
    auto done = recover(&prompt);
    ASSERT_FALSE(done.has_value());
    // Refusing counts as a failure, so the caller gets an error to report and not a success with
    // the database still damaged.
    EXPECT_EQ(done.error(), told());
    EXPECT_EQ(prompt.offers.size(), 1u);
    EXPECT_EQ(dir_.entries(), before);
    EXPECT_EQ(test::read_file(db_), kNotADatabase);
}

// The hint alone, and nothing touched: no good backup, or no one to ask. Without a good backup
// the hint says so and names the damaged file; with one it says where the backups are.
TEST_F(CorruptRecovery, NoOfferWithoutAGoodBackupOrSomeoneToAsk) {
    // What is put under a copy's name: a real database, junk bytes, a file of no bytes, or a
    // directory.
    enum class Copy { Good, Damaged, Empty, Folder };
    struct Case {
        const char* what;
        bool folder;
        std::vector<std::pair<std::string, Copy>> copies;
        bool prompt;
        bool good_backup;  // which hint follows the failure
    };
    const std::string newest = "expenses-2026-12-16-090807.db", older = "expenses-2026-12-10-090807.db";
    // The good database named expenses.db counts as no backup, because the name carries no time.
    // Only the last case has a good copy under a backup's name, so only it expects the hint about
    // the folder.
    const Case cases[] = {
        {"no backups folder", false, {}, true, false},
        {"no backups folder and no one to ask", false, {}, false, false},
        {"an empty backups folder", true, {}, true, false},
        {"only damaged copies", true, {{newest, Copy::Damaged}, {older, Copy::Damaged}}, true, false},
        {"only copies that do not open as a backup", true, {{newest, Copy::Empty}, {older, Copy::Folder}}, true, false},
        {"a good database under a name that is not a backup's", true, {{"expenses.db", Copy::Good}}, true, false},
        {"a good backup but no one to ask", true, {{newest, Copy::Good}, {older, Copy::Damaged}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, apart from the fixture's own, so copies from one case
        // cannot serve as backups in the next.
        test::TempDir dir;
        const std::string db = dir.file("expenses.db"), backups = dir.file("backups");
        if (c.folder) {
            ASSERT_TRUE(expenses::create_folders(backups).has_value());
        }
        test::write_file(db, kNotADatabase);
        for (const auto& [name, copy] : c.copies) {
            const std::string path = expenses::join_path(backups, name);
            switch (copy) {
                case Copy::Good: make_database(path, "good"); break;
                case Copy::Damaged: test::write_file(path, kNotADatabase); break;
                case Copy::Empty: test::write_file(path, ""); break;
                case Copy::Folder: ASSERT_TRUE(expenses::create_folders(path).has_value()); break;
            }
        }
        const auto before = dir.entries();
        FakePrompt prompt(true);
        // The prompt would accept if asked, so a wrong offer would show up as a changed folder as
        // well as a recorded call.
        auto done = expenses::recover_damaged_database(db, backups, kFailure, c.prompt ? &prompt : nullptr, kNow);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(),
                  kFailure + "\n" +
                      (c.good_backup ? expenses::damaged_database_hint(backups) : expenses::no_backup_hint(db)));
        EXPECT_TRUE(prompt.offers.empty());
        EXPECT_EQ(dir.entries(), before);
        EXPECT_EQ(test::read_file(db), kNotADatabase);
    }
}

TEST_F(CorruptRecovery, ADamagedNewestBackupIsPassedOverForTheNewestGoodOne) {
    make_database(backup("expenses-2026-12-14-070000.db"), "good");
    // The later name holds junk, so picking by name alone would fail here; a copy has to be opened
    // before it is offered.
    test::write_file(backup("expenses-2026-12-16-090807.db"), kNotADatabase);
    FakePrompt prompt(true);
    ASSERT_TRUE(recover(&prompt).has_value());
    ASSERT_EQ(prompt.offers.size(), 1u);
    // Taken from 2026-12-14-070000, and the only offer: the damaged copy is skipped without asking
    // about it.
    EXPECT_EQ(prompt.offers[0].when, "2026-12-14 07:00");
    EXPECT_EQ(RawDb(db_).text("SELECT vendor FROM expenses"), "good");
}

// Only what the file holds makes it damaged: a locked, unreadable or missing file is not, and
// its failure goes out as it came, with no hint and no offer.
TEST_F(CorruptRecovery, OnlyAFileThatHoldsNoGoodDatabaseIsDamaged) {
    // With a good backup at hand, a missing offer below can only come from how the file itself was
    // judged.
    make_database(backup("expenses-2026-12-16-090807.db"), "newest");
    const std::string good = dir_.file("good.db"), locked = dir_.file("locked.db"), malformed = dir_.file("bad.db");
    make_database(good, "x");
    make_database(locked, "x");
    make_database(malformed, "x");
    {
        // Enough rows for the table to span pages, then a page of the middle overwritten.
        RawDb(malformed).exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO expenses (vendor, notes) SELECT 'v' || i, printf('%.*c', 200, 'n') FROM n");
        std::string bytes = *test::read_file(malformed);
        // 400 notes of 200 characters come to about 80,000 bytes. More than four pages guarantees
        // that the page overwritten next is not the last.
        ASSERT_GT(bytes.size(), 4u * 4096);
        // Bytes 8192 to 12287, the third page at 4096 bytes each. The header in the first page
        // stays intact, so the file still passes for SQLite and only its content is broken.
        for (std::size_t i = 2 * 4096; i < 3 * 4096; ++i) bytes[i] = '\xff';
        test::write_file(malformed, bytes);
    }
    test::write_file(dir_.file("empty.db"), "");
    std::filesystem::create_directories(test::fs_path(dir_.file("folder.db")));
    // Has to live until the end of the test: destroying it would release the lock before the cases
    // run.
    RawDb holder(locked);
    // The transaction is left open on purpose, which keeps other connections out.
    holder.exec("BEGIN EXCLUSIVE; INSERT INTO expenses (vendor) VALUES ('held')");

    struct Case {
        const char* what;
        std::string path;
        bool damaged;
    };
    const Case cases[] = {
        {"not a database", db_, true},
        {"a malformed database", malformed, true},
        {"a good database", good, false},
        {"a database another connection holds locked", locked, false},
        {"an empty file (a new database)", dir_.file("empty.db"), false},
        {"a folder", dir_.file("folder.db"), false},
        {"no file", dir_.file("missing.db"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expenses::is_damaged_database(c.path), c.damaged);
        // A damaged file would be restored by the accepting prompt, which other tests cover.
        if (c.damaged) continue;
        FakePrompt prompt(true);
        // The same text is passed for each undamaged file, whatever its state, to show that it
        // comes back unchanged.
        auto done = expenses::recover_damaged_database(c.path, backups_, "database is locked", &prompt, kNow);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(), "database is locked");
        EXPECT_TRUE(prompt.offers.empty());
    }
    // Judging a file must not write to it. An ordinary SQLite open can create a missing file, and
    // setting up tables would fill the empty one.
    EXPECT_FALSE(test::exists(dir_.file("missing.db")));
    EXPECT_EQ(test::read_file(dir_.file("empty.db")), "");
}

}  // namespace
