// The data store: opening, connection settings, schema and seed row, the lock and its poisoned
// state, and waiting on another process's write lock.

#include "db/schema.hpp"
#include "fixture.hpp"

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace test;

namespace {

// One row of table_info as the tests compare it. dflt holds the default's SQL text, so a text
// default keeps its quotes ('USD'), and pk is the column's place in the primary key counted from
// 1, or 0 outside it. NOT NULL is not carried, so no comparison here notices it.
struct Column {
    std::string name, type, dflt;
    int pk;
    bool operator==(const Column&) const = default;
};

void PrintTo(const Column& c, std::ostream* os) { *os << c.name << " " << c.type << " [" << c.dflt << "] pk=" << c.pk; }

std::vector<Column> columns_of(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &stmt, nullptr);
    std::vector<Column> cols;
    // A column without a default comes back as a null pointer, which std::string must not be built
    // from; the marker also keeps "no default" apart from an empty text. The copy matters too,
    // since SQLite's pointer lasts only until the next step.
    auto txt = [&](int i) {
        const auto* p = sqlite3_column_text(stmt, i);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string("<NULL>");
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) cols.push_back({txt(1), txt(2), txt(4), sqlite3_column_int(stmt, 5)});
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return cols;
}

// The file change counter in the database header: every committed write moves it.
std::uint32_t change_counter(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Zeroed and unsigned: a file that cannot be read gives 0, and a byte above 0x7F does not turn
    // negative on widening. The counter is stored high byte first, so 00 00 01 02 reads as 1 * 256
    // + 2 = 258.
    unsigned char b[4] = {};
    in.seekg(24);
    in.read(reinterpret_cast<char*>(b), 4);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

TEST_F(CoreTest, NewFileHasBothTablesTheSeedRowAndNoExpenses) {
    EXPECT_EQ(columns_of(path_, "business"), (std::vector<Column>{
                                                 {"id", "INTEGER", "<NULL>", 1},
                                                 {"name", "TEXT", "<NULL>", 0},
                                                 {"email", "TEXT", "<NULL>", 0},
                                                 {"currency", "TEXT", "'USD'", 0},
                                             }));
    EXPECT_EQ(columns_of(path_, "expenses"), (std::vector<Column>{
                                                 {"id", "INTEGER", "<NULL>", 1},
                                                 {"expense_date", "TEXT", "<NULL>", 0},
                                                 {"category", "TEXT", "<NULL>", 0},
                                                 {"vendor", "TEXT", "<NULL>", 0},
                                                 {"amount", "REAL", "0", 0},
                                                 {"payment_method", "TEXT", "<NULL>", 0},
                                                 {"notes", "TEXT", "<NULL>", 0},
                                                 {"created_at", "TEXT", "datetime('now')", 0},
                                             }));
    auto r = raw();
    // table_info does not show AUTOINCREMENT, so the stored CREATE statement is searched for it.
    // Without the keyword SQLite may hand out the highest id again once its row is deleted.
    EXPECT_NE(r.text("SELECT sql FROM sqlite_master WHERE name='expenses'").find("AUTOINCREMENT"), std::string::npos);
    // The indexes are the ones a receipt's UNIQUE (expense_id, sha256) and a tax line's key make, and
    // the one that finds a receipt by its bytes alone.
    EXPECT_EQ(r.text("SELECT group_concat(name) FROM sqlite_master WHERE type IN ('index','trigger','view')"),
              "sqlite_autoindex_receipts_1,sqlite_autoindex_expense_tax_lines_1,receipts_by_sha256");
    // quote() turns a NULL into the word NULL, where a plain || with a NULL would make the whole
    // row NULL. The expected '' therefore proves that the email is an empty text.
    EXPECT_EQ(r.text("SELECT group_concat(quote(id)||','||quote(name)||','||quote(email)||','||quote(currency), ';') "
                     "FROM business"),
              "1,'My Business','','USD'");
    EXPECT_EQ(expense_count(), 0);
}

TEST_F(CoreTest, RestartKeepsAnEditedBusinessRowAndExpenses) {
    raw().exec("UPDATE business SET name='Edited', email=NULL, currency='  eur' WHERE id=1");
    save({{"amount", 3}});
    restart();
    EXPECT_EQ(raw().text("SELECT quote(name)||quote(email)||quote(currency) FROM business"), "'Edited'NULL'  eur'");
    EXPECT_EQ(raw().integer("SELECT count(*) FROM business"), 1);
    EXPECT_EQ(expense_count(), 1);
}

TEST_F(CoreTest, RestartPutsBackADeletedBusinessRowAndLeavesOtherRowsAlone) {
    // Row 2 keeps the table from being empty, so this passes only if the start looks for id 1
    // itself and not just for some row.
    raw().exec("DELETE FROM business; INSERT INTO business VALUES (2,'Other','o@x','EUR')");
    restart();
    EXPECT_EQ(raw().text("SELECT group_concat(id||'|'||name||'|'||email||'|'||currency, ';') FROM business ORDER BY id"),
              "1|My Business||USD;2|Other|o@x|EUR");
}

// A start waits on every flush to the disk before its window shows: one with nothing held for an
// undo writes nothing, and one that lets go of held rows commits once.
TEST_F(CoreTest, RestartCommitsOnlyWhenItHasRowsToLetGo) {
    const std::int64_t id = save({{"amount", 3}});
    restart();
    const std::uint32_t before = change_counter(path_);
    restart();
    EXPECT_EQ(change_counter(path_), before) << "nothing to let go";

    const std::string held_for = std::to_string(id);
    raw().exec("INSERT INTO deleted_expense_details (expense_id, deductible) VALUES (" + held_for +
               ", 1); INSERT INTO deleted_expense_tax_lines VALUES (" + held_for +
               ", 1, 20, 100, 20); INSERT INTO receipt_texts VALUES (99, 'gone')");
    // Taken after the inserts, which move the counter themselves. One commit for all three tables
    // gives held + 1; a commit per table would give held + 3.
    const std::uint32_t held = change_counter(path_);
    restart();
    EXPECT_EQ(change_counter(path_), held + 1);
    EXPECT_EQ(raw().integer("SELECT (SELECT count(*) FROM deleted_expense_details) + "
                            "(SELECT count(*) FROM deleted_expense_tax_lines) + (SELECT count(*) FROM receipt_texts)"),
              0);
    EXPECT_EQ(expense_count(), 1);
}

TEST_F(CoreTest, ConnectionSettings) {
    // The checks inside are EXPECT because ASSERT returns without a value, which does not compile
    // in a lambda with a result. The 0 returned is a filler, and the has_value() check after the
    // call guards against the lock failing and these checks never having run.
    auto r = db_->with_lock([](expenses::Connection& c) -> std::expected<int, std::string> {
        // No per-connection mutex: DbState's lock is what serialises use.
        EXPECT_EQ(sqlite3_db_mutex(c.get()), nullptr);

        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(c.get(), "PRAGMA busy_timeout", -1, &stmt, nullptr);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(stmt, 0), 5000);
        sqlite3_finalize(stmt);

        // Extended result codes: a duplicate key says which constraint, not just "constraint".
        sqlite3_prepare_v2(c.get(), "INSERT INTO business (id) VALUES (1)", -1, &stmt, nullptr);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_CONSTRAINT_PRIMARYKEY);
        sqlite3_finalize(stmt);

        EXPECT_EQ(sqlite3_db_readonly(c.get(), "main"), 0);
        return 0;
    });
    EXPECT_TRUE(r.has_value());
}

TEST(Connection, OpenAcceptsFileUris) {
    TempDir dir;
    auto conn = expenses::Connection::open("file:" + dir.file("uri.db"));
    ASSERT_TRUE(conn.has_value()) << conn.error();
    ASSERT_TRUE(expenses::init_db(*conn).has_value());
    EXPECT_TRUE(exists(dir.file("uri.db")));
}

TEST(Connection, OpenFailsWithSqlitesTextWhenTheFolderIsMissing) {
    TempDir dir;
    auto conn = expenses::Connection::open(dir.file("missing/expenses.db"));
    ASSERT_FALSE(conn.has_value());
    EXPECT_NE(conn.error().find("unable to open database file"), std::string::npos) << conn.error();
}

TEST(Connection, OpenRefusesAPathWithANulInsteadOfOpeningItsPrefix) {
    TempDir dir;
    std::string path = dir.file("a.db");
    // Appended as a single character, because += with a literal "\0b.db" would stop at the NUL and
    // add nothing. Cut at the NUL, the path would name a.db, and that is the file the last check
    // looks for.
    path += '\0';
    path += "b.db";
    auto conn = expenses::Connection::open(path);
    EXPECT_FALSE(conn.has_value());
    EXPECT_FALSE(exists(dir.file("a.db")));
}

TEST_F(CoreTest, ExceptionInsideTheLockPoisonsEveryLaterDataCommand) {
    const auto id = save({{"amount", 9}, {"vendor", "kept"}});
    poison();
    EXPECT_TRUE(db_->poisoned());

    const std::string poisoned = "poisoned lock: another task failed inside";
    const std::pair<const char*, std::string> data_commands[] = {
        {"list_expenses", ""},
        {"get_expense", R"({"id":1})"},
        {"save_expense", R"({"expense":{"amount":5}})"},
        {"save_expense", R"({"expense":{"id":1,"amount":5,"vendor":"changed"}})"},
        {"delete_expense", R"({"id":1})"},
        {"get_business", ""},
        {"save_business", R"({"business":{"name":"n"}})"},
        {"export_csv", ""},
    };
    // The dialog has a path ready, so an export that got past its failed read would offer and
    // write out.csv; the checks after the loop would notice either.
    dialog_.answer = dir_.file("out.csv");
    for (const auto& [name, args] : data_commands) {
        SCOPED_TRACE(name);
        EXPECT_EQ(err(name, args), poisoned);
        EXPECT_EQ(err(name, args), poisoned) << "the flag is never cleared";
    }
    EXPECT_TRUE(dialog_.offered.empty()) << "no dialog after a failed read";
    EXPECT_FALSE(exists(dir_.file("out.csv")));

    // Nothing was written.
    EXPECT_EQ(raw().text("SELECT group_concat(id||vendor) FROM expenses"), std::to_string(id) + "kept");
    EXPECT_EQ(raw().text("SELECT name FROM business"), "My Business");

    // Checks that need no data still come first, and open_url needs no lock at all.
    EXPECT_EQ(err("save_expense", R"({"expense":{"amount":0}})"), "Enter an amount greater than 0");
    EXPECT_EQ(err("get_expense", "{}"),
              "invalid args `id` for command `get_expense`: command get_expense missing required key id");
    EXPECT_EQ(err("bogus"), "Command bogus not found");
    EXPECT_EQ(ok("open_url", R"({"url":"https://example.com"})"), "null");
}

TEST_F(CoreTest, SaveWaitsOutTheBusyTimeoutThenFailsAndChangesNothing) {
    const auto id = save({{"amount", 1}, {"vendor", "before"}});
    RawDb other(path_);
    // IMMEDIATE takes the write lock at once, though nothing is written under it. The save below
    // keeps trying for the 5000 ms busy timeout before it gives up, so this test takes about five
    // seconds.
    other.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(err("save_expense", R"({"expense":{"id":)" + std::to_string(id) + R"(,"amount":2,"vendor":"after"}})"),
              "database is locked");
    other.exec("ROLLBACK");
    EXPECT_EQ(raw().text("SELECT group_concat(id||vendor||amount) FROM expenses"), std::to_string(id) + "before1.0");
}

TEST_F(CoreTest, ListAndExportWaitOutAnExclusiveLockThenFailWithSqlitesText) {
    save({{"amount", 1}});
    RawDb other(path_);
    // EXCLUSIVE keeps readers out as well, which IMMEDIATE would not. The two failing commands
    // each wait out the timeout, about ten seconds together.
    other.exec("BEGIN EXCLUSIVE");
    dialog_.answer = dir_.file("out.csv");
    EXPECT_EQ(err("list_expenses"), "database is locked");
    EXPECT_EQ(err("export_csv"), "database is locked");
    EXPECT_TRUE(dialog_.offered.empty());
    other.exec("ROLLBACK");
    EXPECT_EQ(ok_json("list_expenses").size(), 1u);
}

TEST_F(CoreTest, SaveSucceedsWhenAnotherWriterLetsGoWithinTheTimeout) {
    RawDb other(path_);
    other.exec("BEGIN IMMEDIATE");
    // The save blocks this thread, so the lock has to be released from another one; 300 ms is well
    // inside the 5000 ms timeout. `other` is captured by reference and has to outlive the thread,
    // which the join after the call ensures.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("ROLLBACK");
    });
    const auto result = call("save_expense", R"({"expense":{"amount":2}})");
    releaser.join();
    using Result = std::expected<std::string, std::string>;
    EXPECT_EQ(result, Result("1"));
}

// Before setup has opened the file, every command that reads or writes data says so, before it
// reads its arguments; open_url and unknown names answer as ever.
TEST_F(CoreTest, WithoutTheDatabaseEveryDataCommandSaysItIsNotOpen) {
    services_.db = nullptr;
    // Cut-off JSON, an amount of 0 and a missing id would each bring an error of their own; the
    // same text for all shows that the database is checked first. With a poisoned lock it is the
    // other way round: bad arguments are refused before the lock is tried.
    const std::pair<const char*, std::string> data_commands[] = {
        {"list_expenses", ""},
        {"get_expense", R"({"id":1})"},
        {"get_expense", "{\"id\":"},
        {"save_expense", R"({"expense":{"amount":5}})"},
        {"save_expense", R"({"expense":{"amount":0}})"},
        {"delete_expense", "{}"},
        {"get_business", ""},
        {"save_business", R"({"business":{"name":"n"}})"},
        {"export_csv", ""},
    };
    dialog_.answer = dir_.file("out.csv");
    for (const auto& [name, args] : data_commands) {
        SCOPED_TRACE(name + (" " + args));
        EXPECT_EQ(err(name, args), "the expense database is not open");
    }
    EXPECT_TRUE(dialog_.offered.empty());
    EXPECT_EQ(err("bogus"), "Command bogus not found");
    EXPECT_EQ(ok("open_url", R"({"url":"https://example.com"})"), "null");
}

// Whatever a command throws comes back as its failure text, and the entry never throws.
TEST_F(CoreTest, AnExceptionInACommandBecomesItsFailureText) {
    dialog_.answer = dir_.file("out.csv");
    dialog_.while_open = [] { throw std::runtime_error("the dialog broke"); };
    EXPECT_EQ(err("export_csv"), "command export_csv failed: the dialog broke");
    // An int has no what(), so the failure text ends without a reason. It takes a catch-all
    // handler to turn it into text; one for std::exception alone would let it escape.
    dialog_.while_open = [] { throw 42; };
    EXPECT_EQ(err("export_csv"), "command export_csv failed");
    // Thrown with the lock released: the data stays usable.
    EXPECT_FALSE(db_->poisoned());
    EXPECT_FALSE(exists(dir_.file("out.csv")));
    EXPECT_EQ(ok("list_expenses"), "[]");
}
