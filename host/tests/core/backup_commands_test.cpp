// The backup commands through the command table: create_backup, list_backups, restore_backup,
// their argument errors, and the prepared first list after a restore.

#include "commands/backups.hpp"
#include "commands/prepared_list.hpp"
#include "fixture.hpp"
#include "os_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

using namespace test;

namespace {

// The fixture runs commands by name with JSON text, as a caller of the command table would, and
// checks each outcome from two sides: the JSON answer, and the state left behind, read through
// rows() or from the files in folder(). Most tests save expenses, make a backup, alter the data or
// the folder, and then restore or list. No test passes the folder to a command, so files planted
// in folder() matter only because the commands derive the same place from the open database.
class BackupCommandsTest : public CoreTest {
protected:
    std::string folder() const { return dir_.file("backups"); }
    // Ordering by id makes two snapshots comparable with ==. Only these three columns take part,
    // so a change to another column would not show here.
    std::vector<std::string> rows() { return flatten(raw().rows("SELECT id,vendor,amount FROM expenses ORDER BY id")); }

    // Joins a row into one string with a bar after each cell: the cells 1, Kept and 4.5 become
    // "1|Kept|4.5|". A failed comparison then prints one readable line per expense.
    static std::vector<std::string> flatten(const std::vector<std::vector<std::string>>& table) {
        std::vector<std::string> out;
        for (const auto& row : table) {
            std::string line;
            for (const auto& cell : row) line += cell + "|";
            out.push_back(line);
        }
        return out;
    }
};

// create -> list shows it with its count -> another save -> restore -> the rows are the backup's,
// and the state the restore replaced is itself kept as a backup.
TEST_F(BackupCommandsTest, CreateListAndRestoreThroughDispatch) {
    // These two expenses are the count the backup must report. The third, saved after it, makes
    // the replaced state differ from the backup: 3 against 2.
    save({{"expense_date", "2026-01-02"}, {"vendor", "Kept"}, {"amount", 4.5}});
    save({{"expense_date", "2026-01-03"}, {"vendor", "Also kept"}, {"amount", 1}});
    const auto kept_rows = rows();

    // Has to come before create_backup, which makes the folder.
    EXPECT_EQ(ok_json("list_backups"), ordered_json::array()) << "no folder yet is no backup, not an error";
    const ordered_json name = ok_json("create_backup");
    ASSERT_TRUE(name.is_string());
    EXPECT_TRUE(exists(folder() + "/" + name.get<std::string>()));

    ordered_json listed = ok_json("list_backups");
    ASSERT_EQ(listed.size(), 1u);
    // The comparison is exact, so it also shows that a good copy carries no "error" key; a damaged
    // one does.
    EXPECT_EQ(keys_of(listed[0]), (std::vector<std::string>{"name", "time", "size", "expenses"}));
    EXPECT_EQ(listed[0]["name"], name);
    EXPECT_EQ(listed[0]["expenses"], 2);
    EXPECT_GT(listed[0]["size"].get<std::uint64_t>(), 0u);
    const std::string time = listed[0]["time"];
    // Ten characters of date, one space and eight of time make 19.
    EXPECT_EQ(time.size(), 19u) << time;
    EXPECT_EQ(time.substr(0, 10), today()) << "YYYY-MM-DD HH:MM:SS in local time";

    save({{"expense_date", "2026-01-04"}, {"vendor", "After the backup"}, {"amount", 9}});
    // Without this, the equality after the restore would hold even if the restore did nothing.
    ASSERT_NE(rows(), kept_rows);

    const ordered_json done = ok_json("restore_backup", ordered_json{{"name", name}}.dump());
    EXPECT_EQ(keys_of(done), (std::vector<std::string>{"restored", "previous"}));
    EXPECT_EQ(done["restored"]["name"], name);
    EXPECT_EQ(done["restored"]["expenses"], 2);
    // The replaced state held the two backed-up expenses and the later one, so its own copy counts
    // 3.
    EXPECT_EQ(done["previous"]["expenses"], 3);
    EXPECT_EQ(rows(), kept_rows);
    EXPECT_EQ(ordered_json::parse(ok("list_expenses")).size(), 2u) << "the open connection reads the restored data";

    listed = ok_json("list_backups");
    // Stops the test before listed[0] is read from an empty array.
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0]["name"], done["previous"]["name"]) << "newest first: the state the restore replaced";
    EXPECT_EQ(listed[0]["expenses"], 3);

    // The previous state can itself be put back.
    ok("restore_backup", ordered_json{{"name", done["previous"]["name"]}}.dump());
    EXPECT_EQ(expense_count(), 3);
}

TEST_F(BackupCommandsTest, ADamagedCopyIsListedWithItsError) {
    ok("create_backup");
    // The name is well formed, so the file counts as a backup. Its 2020 date puts it after the
    // copy just made, at index 1.
    test::write_file(folder() + "/expenses-2020-01-01-000000.db", "not a database at all, but long enough to be read");
    const ordered_json listed = ok_json("list_backups");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]["name"], "expenses-2020-01-01-000000.db");
    // No count can be read from the damaged file, so it stays 0 and the reason goes into "error".
    // One bad file does not make the whole list fail.
    EXPECT_EQ(listed[1]["expenses"], 0);
    EXPECT_EQ(listed[1]["error"], "file is not a database");
}

TEST_F(BackupCommandsTest, ErrorsAreToldAndChangeNothing) {
    save({{"vendor", "Stays"}, {"amount", 1}});
    ok("create_backup");
    test::write_file(folder() + "/expenses-2020-01-01-000000.db", "not a database at all, but long enough to be read");
    const auto before = rows();
    // Directory iteration has no fixed order, so the names are sorted before two listings are
    // compared.
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fs_path(folder())))
            names.push_back(utf8_of(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto files_before = files();
    // The cases run from the arguments inward: a missing key, a value of the wrong type, a name
    // that matches no backup, and a backup that exists but is damaged. An empty string is a valid
    // argument, so it fails at the name lookup and not at the argument check.
    const struct {
        const char* args;
        std::string error;
    } cases[] = {
        {"", "invalid args `name` for command `restore_backup`: command restore_backup missing required key name"},
        {R"({})", "invalid args `name` for command `restore_backup`: command restore_backup missing required key name"},
        {R"({"name":5})",
         "invalid args `name` for command `restore_backup`: invalid type: integer `5`, expected a string"},
        {R"({"name":null})", "invalid args `name` for command `restore_backup`: invalid type: null, expected a string"},
        {R"({"name":"expenses-2021-01-01-000000.db"})", "no backup named expenses-2021-01-01-000000.db"},
        {R"({"name":"../expenses.db"})", "no backup named ../expenses.db"},
        {R"({"name":""})", "no backup named "},
        {R"({"name":"expenses-2020-01-01-000000.db"})",
         "the backup expenses-2020-01-01-000000.db is damaged: file is not a database"},
    };
    // The baselines are taken once, before the loop, so anything a refused restore leaves behind
    // shows in its own case, which the trace names by its arguments.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(err("restore_backup", c.args), c.error);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(files(), files_before) << "a refused restore makes no backup either";
    }
}

TEST_F(BackupCommandsTest, AFolderThatCannotBeUsedIsTold) {
    // A plain file on the folder's path makes both creating and reading the folder fail.
    test::write_file(folder(), "a file where the folder should be");
    // Named as SQLite resolved the database's path (absolute; on Windows with backslashes).
    const auto shown = expenses::backups_folder_of(*db_);
    // An assertion, because *shown is dereferenced in the lines below.
    ASSERT_TRUE(shown) << shown.error();
    // equivalent() asks whether both paths lead to the same file, whatever their spelling. The
    // expected messages must therefore use *shown and not folder().
    EXPECT_TRUE(std::filesystem::equivalent(fs_path(*shown), fs_path(folder()))) << *shown;
#ifdef _WIN32
    EXPECT_EQ(err("create_backup"), "cannot write a backup into " + *shown + ": " +
                                         test::os_text(183, "Cannot create a file when that file already exists."));
#else
    EXPECT_EQ(err("create_backup"),
              "cannot write a backup into " + *shown + ": " + test::os_text(ENOTDIR, "Not a directory"));
#endif
    // Only the part up to the colon is compared; the system's reason after it is left open.
    const std::string list_error = err("list_backups");
    EXPECT_TRUE(list_error.starts_with("cannot read the backups folder " + *shown + ": ")) << list_error;
}

TEST_F(BackupCommandsTest, WithoutADatabaseFileThereAreNoBackups) {
    // The name "x" is no backup name, yet all three commands give the database error: the missing
    // database is noticed before the arguments matter.
    for (const char* name : {"create_backup", "list_backups", "restore_backup"})
        EXPECT_EQ(expenses::dispatch(expenses::Services{}, name, R"({"name":"x"})").error(),
                  "the expense database is not open")
            << name;

    // SQLite keeps a ":memory:" database without a file, so there is no path to derive a backups
    // folder from.
    auto memory = expenses::Connection::open(":memory:");
    ASSERT_TRUE(memory) << memory.error();
    expenses::DbState in_memory(std::move(*memory));
    // services holds only the address of in_memory, so in_memory is declared first and outlives
    // it.
    const expenses::Services services{&in_memory, {}, nullptr};
    // Here the name is well formed, so restore_backup's refusal comes from the database and not
    // from the name.
    for (const char* name : {"create_backup", "list_backups", "restore_backup"})
        EXPECT_EQ(expenses::dispatch(services, name, R"({"name":"expenses-2021-01-01-000000.db"})").error(),
                  "the database is not a file, so it has no backups")
            << name;
}

// A restore replaces the pages under the open connection without a statement of its own: the
// list kept from before must not be handed out after it, whole or patched.
TEST_F(BackupCommandsTest, AListKeptBeforeARestoreIsNotHandedOut) {
    save({{"vendor", "In the backup"}, {"amount", 1}});
    const ordered_json name = ok_json("create_backup");
    save({{"vendor", "Not in the backup"}, {"amount", 2}});
    // With no "since" the answer is the full list and its version. This call also gives the
    // program a list of two rows to keep, which the restore must make stale.
    const ordered_json before = ok_json("list_expenses_changes", "{}");
    ASSERT_EQ(before["full"].size(), 2u);

    ok("restore_backup", ordered_json{{"name", name}}.dump());
    const ordered_json list = ok_json("list_expenses");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["vendor"], "In the backup");
    // Asks for changes since the version handed out before the restore. The answer must carry the
    // whole new list under "full", since a patch on the old rows would keep the expense that the
    // restore removed.
    const ordered_json after = ok_json("list_expenses_changes", ordered_json{{"since", before["version"]}}.dump());
    EXPECT_EQ(after["full"], list);
}

}  // namespace
