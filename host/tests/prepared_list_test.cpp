// The first list answer read ahead on a worker: handed out only while it is still exactly what
// list_expenses returns.
#include "commands.hpp"
#include "commands/prepared_list.hpp"
#include "connection.hpp"
#include "db_state.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using expenses::Connection;
using expenses::DbState;
using expenses::Services;
using expenses::PreparedList;

// Gives each test its own database file with three saved expenses. The file is on disk, not in
// memory, because other_writes has to open the same data through a second connection.
class PreparedListTest : public ::testing::Test {
public:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("prepared-list-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        auto conn = Connection::open(test::utf8_of(file()));
        ASSERT_TRUE(conn.has_value()) << conn.error();
        ASSERT_TRUE(expenses::init_db(*conn).has_value());
        db_ = std::make_unique<DbState>(std::move(*conn));
        // The rows hold a quoted word, an accented letter and a note, so comparing answers also
        // covers text that needs JSON escaping. The tests below address them as ids 1 to 3.
        for (const char* args : {R"({"expense":{"expense_date":"2026-03-04","vendor":"Shell Station 1","amount":12.5}})",
                                 R"({"expense":{"expense_date":"2026-03-05","vendor":"Vendor \"2\"","amount":3}})",
                                 R"({"expense":{"expense_date":"2026-03-05","vendor":"Caf\u00e9 3","amount":7,"notes":"x"}})"})
            call("save_expense", args);
    }
    void TearDown() override {
        // The connection closes before the folder goes, since Windows refuses to delete an open
        // file. The error_code overload keeps a failed removal from throwing out of the teardown.
        db_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path file() const { return dir_ / "expenses.db"; }
    std::string call(const char* name, const std::string& args = "") {
        // The third service is the prepared list; with null there, list_expenses has to read the
        // database itself, which makes this the reference answer for the tests.
        auto r = expenses::dispatch(Services{db_.get(), nullptr, nullptr}, name, args);
        EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error());
        return r ? *r : std::string();
    }
    // Another program's connection to the same file.
    void other_writes(const char* sql) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(test::utf8_of(file()).c_str(), &other), SQLITE_OK);
        // A non-fatal check, so that the close below still runs when the statement fails.
        EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        sqlite3_close(other);
    }

    fs::path dir_;
    std::unique_ptr<DbState> db_;
};

TEST_F(PreparedListTest, UnchangedDatabaseGetsTheReadAnswerOnce) {
    const std::string now = call("list_expenses");
    PreparedList first(*db_);
    // The read has to be finished before the database is touched; otherwise a later change could
    // land ahead of it and simply become part of the answer.
    first.wait();
    other_writes("SELECT count(*) FROM expenses");  // reading elsewhere changes nothing
    auto answer = first.take();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, now);
    // Nothing has changed in between, so it is the first take alone that empties the list.
    EXPECT_FALSE(first.take().has_value());
}

// Whatever changed the data after the read, the page's call reads it afresh.
TEST_F(PreparedListTest, AnyChangeAfterTheReadDropsTheAnswer) {
    struct Case {
        const char* what;
        std::function<void(PreparedListTest&)> change;
    };
    // The cases share one database and their changes add up: the row deleted by the second is
    // still gone in the fourth. Each case therefore changes something the earlier ones left in
    // place, here rows 1 and 2.
    const Case cases[] = {
        {"saved here", [](PreparedListTest& t) {
             t.call("save_expense", R"({"expense":{"expense_date":"2026-05-01","vendor":"New","amount":1}})");
         }},
        {"deleted here", [](PreparedListTest& t) { t.call("delete_expense", R"({"id":1})"); }},
        {"business saved here (no list change, still dropped)", [](PreparedListTest& t) {
             t.call("save_business", R"({"business":{"name":"B","email":"","currency":"EUR"}})");
         }},
        {"another program's commit", [](PreparedListTest& t) {
             t.other_writes("UPDATE expenses SET vendor='Changed' WHERE id=2");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew in each round, so it reads the data as the previous case left it and only
        // this round's change can make it stale.
        PreparedList first(*db_);
        first.wait();
        c.change(*this);
        EXPECT_FALSE(first.take().has_value());
    }
}

// The list command is where the prepared answer is handed out: once, and only while fresh.
TEST_F(PreparedListTest, TheListCommandHandsItOutOnceAndOnlyWhileFresh) {
    const std::string now = call("list_expenses");
    PreparedList first(*db_);
    first.wait();
    const Services with_first{db_.get(), {}, &first};
    EXPECT_EQ(expenses::dispatch(with_first, "list_expenses", ""), now);
    // Equal text alone would not show where the answer came from, as a fresh read gives the same;
    // the emptied list does.
    EXPECT_FALSE(first.take().has_value()) << "the command took it";
    // With the prepared answer gone, the same command falls back to reading the database.
    EXPECT_EQ(expenses::dispatch(with_first, "list_expenses", ""), now);

    PreparedList stale(*db_);
    stale.wait();
    call("delete_expense", R"({"id":1})");
    const std::string after = call("list_expenses");
    // Guards the check below: if the deletion left the list text the same, a stale answer would
    // pass for a fresh one.
    EXPECT_NE(after, now);
    EXPECT_EQ(expenses::dispatch(Services{db_.get(), {}, &stale}, "list_expenses", ""), after);
}

// A change made before the worker reads is simply part of what it reads.
TEST_F(PreparedListTest, ChangeBeforeTheReadIsInTheAnswer) {
    // Optional, so that it can be constructed inside the locked section and still be there after
    // the lambda returns.
    std::optional<PreparedList> first;
    auto held = db_->with_lock([&](Connection& conn) -> std::expected<void, std::string> {
        first.emplace(*db_);  // its worker waits for this lock
        if (sqlite3_exec(conn.get(), "DELETE FROM expenses WHERE id=3", nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::unexpected(std::string(sqlite3_errmsg(conn.get())));
        return {};
    });
    ASSERT_TRUE(held.has_value()) << held.error();
    // No wait() comes first, so take() itself has to hold out until the worker, released by the
    // end of the lock, has read.
    auto answer = first->take();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, call("list_expenses"));
    // Comparing with a fresh list shows only that the two agree; this shows that the deletion
    // really is in both.
    EXPECT_EQ(answer->find("\"id\":3"), std::string::npos);
}

}  // namespace
