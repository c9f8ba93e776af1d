// The expense list kept between calls: whatever changed the data, and however, list_expenses
// answers exactly what a read of the file gives now, and list_expenses_changes brings an earlier
// answer to that same list.
#include "commands/expense_list.hpp"
#include "commands/expenses.hpp"
#include "commands/prepared_list.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace {

using expenses::Connection;
using test::ordered_json;

class ExpenseListTest : public test::CoreTest {
protected:
    // The list as a read of the file gives it, past anything kept.
    std::string fresh() {
        auto r = expenses::read_expense_list(*db_);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
        return r ? *r : std::string();
    }

    // Runs `sql` on the program's own connection, as a command would.
    void own_exec(const std::string& sql) {
        auto r = db_->with_lock([&sql](Connection& conn) -> std::expected<void, std::string> {
            if (sqlite3_exec(conn.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                return std::unexpected(std::string(sqlite3_errmsg(conn.get())));
            return {};
        });
        ASSERT_TRUE(r.has_value()) << sql << ": " << r.error();
    }

    ordered_json changes_since(const std::optional<std::string>& since) {
        return ok_json("list_expenses_changes", since ? ordered_json{{"since", *since}}.dump() : "{}");
    }

    // What the page does with an answer: `held` (the list at the version asked from) brought up to date.
    static ordered_json applied(const ordered_json& held, const ordered_json& answer) {
        if (answer.contains("full")) return answer["full"];
        std::set<std::int64_t> changed;
        for (const auto& id : answer["changed"]) changed.insert(id.get<std::int64_t>());
        const ordered_json& rows = answer["rows"];
        ordered_json out = ordered_json::array();
        std::size_t k = 0;
        const auto place = [&] {
            while (k < rows.size() && rows[k][0].get<std::size_t>() == out.size()) out.push_back(rows[k++][1]);
        };
        for (const auto& row : held) {
            place();
            if (!changed.count(row["id"].get<std::int64_t>())) out.push_back(row);
        }
        place();
        EXPECT_EQ(k, rows.size()) << "a row's index lies past the list";
        EXPECT_EQ(out.size(), answer["count"].get<std::size_t>());
        return out;
    }

    // The list as the page holds it, and its version.
    struct Held {
        ordered_json rows;
        std::string version;
    };
    Held first_list() {
        const ordered_json answer = changes_since(std::nullopt);
        EXPECT_TRUE(answer["version"].is_string()) << answer.dump().substr(0, 200);
        return {answer["full"], answer["version"].is_string() ? answer["version"].get<std::string>() : ""};
    }
    // Brings `held` up to date and checks it, and list_expenses, against a read of the file.
    void expect_current(Held& held) {
        const ordered_json answer = changes_since(held.version);
        held.rows = applied(held.rows, answer);
        held.version = answer["version"].get<std::string>();
        const std::string now = fresh();
        EXPECT_EQ(held.rows.dump(), ordered_json::parse(now).dump());
        EXPECT_EQ(ok("list_expenses"), now);
    }
};

std::string expense(const char* date, const char* vendor, double amount = 1) {
    return ordered_json{{"expense", {{"expense_date", date}, {"vendor", vendor}, {"amount", amount}}}}.dump();
}

// Every way the data changes after the list was kept: the next answers are those of a read.
TEST_F(ExpenseListTest, EveryKindOfChangeIsInTheNextAnswer) {
    struct Case {
        const char* what;
        bool patched;  // answered as changed rows, not as a whole list
        std::function<void()> change;
    };
    const Case cases[] = {
        {"nothing", true, [] {}},
        {"a save", true, [this] { ok("save_expense", expense("2026-03-05", "New")); }},
        {"an edit that moves the row", true,
         [this] {
             ok("save_expense", R"({"expense":{"id":2,"expense_date":"2020-01-01","vendor":"Moved","amount":4}})");
         }},
        {"a delete", true, [this] { ok("delete_expense", R"({"id":1})"); }},
        {"a delete and its undo", true,
         [this] {
             ok("delete_expense", R"({"id":3})");
             ok("restore_expense", R"({"expense":{"id":3,"expense_date":"2026-03-05","vendor":"Back","amount":7}})");
         }},
        {"the business only", true,
         [this] { ok("save_business", R"({"business":{"name":"B","email":"","currency":"EUR"}})"); }},
        {"a date set to NULL by SQL", true,
         [this] { own_exec("UPDATE expenses SET expense_date=NULL WHERE id=2"); }},
        {"a transaction rolled back", true,
         [this] { own_exec("BEGIN; DELETE FROM expenses WHERE id=1; ROLLBACK;"); }},
        {"every row deleted at once, which the hook does not report", false,
         [this] { own_exec("DELETE FROM expenses"); }},
        {"an import of more rows than are followed one by one", false,
         [this] {
             ordered_json many = ordered_json::array();
             for (std::size_t i = 0; i <= expenses::RowChanges::kLimit; ++i)
                 many.push_back({{"expense_date", "2025-0" + std::to_string(1 + i % 9) + "-01"}, {"amount", 1}});
             ok("import_expenses", ordered_json{{"expenses", many}}.dump());
         }},
        {"another program's commit", false,
         [this] { raw().exec("UPDATE expenses SET vendor='Changed' WHERE id=2"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart_with_schema("");
        for (const char* args : {R"({"expense":{"expense_date":"2026-03-04","vendor":"Shell \"1\"","amount":12.5}})",
                                 R"({"expense":{"expense_date":"2026-03-05","vendor":"Two","amount":3}})",
                                 R"({"expense":{"expense_date":"2026-03-05","vendor":"Caf\u00e9 3","amount":7}})"})
            ok("save_expense", args);
        Held held = first_list();
        c.change();
        const ordered_json answer = changes_since(held.version);
        EXPECT_EQ(answer.contains("rows"), c.patched) << answer.dump().substr(0, 300);
        held.rows = applied(held.rows, answer);
        EXPECT_EQ(held.rows.dump(), ordered_json::parse(fresh()).dump());
        EXPECT_EQ(ok("list_expenses"), fresh());
    }
}

// A long run of saves, edits, deletes and undos over few dates, so that rows often meet others
// of the same date; each answer is checked against a read.
TEST_F(ExpenseListTest, RandomChangesKeepTheListExact) {
    std::mt19937 rng(20261217);
    const char* dates[] = {"2026-01-01", "2026-01-02", "2026-01-02 ", "2025-12-31", "2026-01-0", "\xc3\xa9",
                           "2026-01-01T10:00:00.000000"};
    const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int i = 0; i < 30; ++i) ok("save_expense", expense(dates[pick(7)], "seed"));
    Held held = first_list();
    std::vector<ordered_json> deleted;
    for (int step = 0; step < 400; ++step) {
        const ordered_json rows = ordered_json::parse(fresh());
        const auto some_id = [&] { return rows.empty() ? 1 : rows[pick(rows.size())]["id"].get<std::int64_t>(); };
        switch (pick(6)) {
        case 0: ok("save_expense", expense(dates[pick(7)], "new")); break;
        case 1: {
            const std::int64_t id = some_id();
            (void)call("save_expense", ordered_json{{"expense", {{"id", id}, {"expense_date", dates[pick(7)]},
                                                                 {"vendor", "edited"}, {"amount", 2}}}}
                                           .dump());
            break;
        }
        case 2: {
            const std::int64_t id = some_id();
            const auto stored = call("get_expense", ordered_json{{"id", id}}.dump());
            if (stored) deleted.push_back(ordered_json::parse(*stored));
            (void)call("delete_expense", ordered_json{{"id", id}}.dump());
            break;
        }
        case 3:
            if (!deleted.empty()) {
                ok("restore_expense", ordered_json{{"expense", deleted.back()}}.dump());
                deleted.pop_back();
            }
            break;
        case 4: own_exec("UPDATE expenses SET expense_date=NULL WHERE id=" + std::to_string(some_id())); break;
        default:
            // Two changes between two answers.
            ok("save_expense", expense(dates[pick(7)], "one"));
            ok("save_expense", expense(dates[pick(7)], "two"));
        }
        if (pick(3) == 0) continue;  // the page does not ask after every change
        SCOPED_TRACE("step " + std::to_string(step));
        expect_current(held);
        if (HasFailure()) return;
    }
}

TEST_F(ExpenseListTest, VersionsThatCannotBePatchedGetTheWholeList) {
    for (const char* date : {"2026-03-01", "2026-03-02", "2026-03-03"}) ok("save_expense", expense(date, "v"));
    Held held = first_list();
    const ordered_json same = changes_since(held.version);
    EXPECT_EQ(same["version"], held.version);
    EXPECT_EQ(same["changed"], ordered_json::array());
    EXPECT_EQ(same["rows"], ordered_json::array());
    EXPECT_EQ(same["count"], 3);

    const std::string kept = held.version;
    const std::string epoch = kept.substr(0, kept.find('.'));
    for (const std::string& since : {std::string(), std::string("nonsense"), std::string("0000000000000000.1"),
                                     epoch + ".", epoch + ".x", epoch + ".99999", epoch + ".1.5"}) {
        SCOPED_TRACE(since);
        const ordered_json answer = changes_since(since);
        EXPECT_TRUE(answer.contains("full"));
        EXPECT_EQ(answer["full"].dump(), ordered_json::parse(fresh()).dump());
    }
    // More versions than are kept: the oldest can no longer be patched.
    for (std::size_t i = 0; i <= expenses::ExpenseList::kVersionsKept; ++i) {
        ok("save_expense", expense("2026-04-01", "later"));
        (void)changes_since(std::nullopt);
    }
    EXPECT_TRUE(changes_since(kept).contains("full"));

    EXPECT_EQ(err("list_expenses_changes", R"({"since":5})"),
              "invalid args `since` for command `list_expenses_changes`: invalid type: integer `5`, expected a string");
    EXPECT_TRUE(changes_since(std::nullopt).contains("full")) << "no since, or a null one, asks for the whole list";
    EXPECT_TRUE(ok_json("list_expenses_changes", R"({"since":null})").contains("full"));
}

// Files whose order or ids this program cannot keep: every answer is a read, with no version.
TEST_F(ExpenseListTest, FilesOfOtherToolsAreReadEveryTime) {
    const char* kRest = "category TEXT, vendor TEXT, amount REAL DEFAULT 0, payment_method TEXT, notes TEXT);"
                        "CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT, email TEXT, currency TEXT);";
    const struct {
        const char* what;
        std::string schema;
    } cases[] = {
        {"dates compared without case",
         std::string("CREATE TABLE expenses (id INTEGER PRIMARY KEY, expense_date TEXT COLLATE NOCASE, ") + kRest},
        {"ids that are not the rowid", std::string("CREATE TABLE expenses (id INTEGER, expense_date TEXT, ") + kRest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart_with_schema(c.schema);
        raw().exec("INSERT INTO expenses (id, expense_date, vendor) VALUES (7,'b','v1'),(8,'A','v2')");
        const ordered_json answer = changes_since(std::nullopt);
        EXPECT_TRUE(answer["version"].is_null());
        EXPECT_EQ(answer["full"].dump(), ordered_json::parse(fresh()).dump());
        raw().exec("UPDATE expenses SET vendor='w'");
        EXPECT_EQ(ok("list_expenses"), fresh());
    }
}

// Read ahead on a worker at start: the first answer is ready, and a change made before or after
// the read is in it.
TEST_F(ExpenseListTest, ReadAheadAtStart) {
    ok("save_expense", expense("2026-03-04", "One"));
    ok("save_expense", expense("2026-03-05", "Two"));
    {
        expenses::PreparedList first(*db_, *services_.list);
        first.wait();
        EXPECT_EQ(ok("list_expenses"), fresh());
    }
    restart();
    std::optional<expenses::PreparedList> first;
    auto held = db_->with_lock([&](Connection& conn) -> std::expected<void, std::string> {
        first.emplace(*db_, *services_.list);  // its worker waits for this lock
        if (sqlite3_exec(conn.get(), "DELETE FROM expenses WHERE id=2", nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::unexpected(std::string(sqlite3_errmsg(conn.get())));
        return {};
    });
    ASSERT_TRUE(held.has_value()) << held.error();
    first->wait();
    ok("save_expense", expense("2026-03-06", "Three"));
    const std::string listed = ok("list_expenses");
    EXPECT_EQ(listed, fresh());
    EXPECT_EQ(listed.find("\"Two\""), std::string::npos);
}

}  // namespace
