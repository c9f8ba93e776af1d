// list_expenses, get_expense, save_expense, delete_expense and restore_expense: results, JSON forms,
// the id and date rules, and the list order.

#include "fixture.hpp"

#include "commands/export.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace test;

namespace {

// Id 0 makes it an insert. The texts hold what an encoder must escape or carry through: a comma,
// quotes, a line break and characters beyond ASCII. 12.5 is exact in binary, so it compares equal
// without rounding.
const ordered_json kTrip = {{"id", 0},           {"expense_date", "2024-03-05"}, {"category", "Travel"},
                            {"vendor", "Acme, \"Inc\""}, {"amount", 12.5},  {"payment_method", "Card"},
                            {"notes", "line 1\nline 2 — ü"}};

}  // namespace

TEST_F(CoreTest, EmptyTableListsAsAnEmptyArray) { EXPECT_EQ(ok("list_expenses"), "[]"); }

TEST_F(CoreTest, SavedExpenseComesBackWithKeysInOrderAndIdAsInteger) {
    ASSERT_EQ(save(kTrip), 1);

    const auto expense = ok_json("get_expense", R"({"id":1})");
    EXPECT_EQ(keys_of(expense), (std::vector<std::string>{"id", "expense_date", "category", "vendor", "amount",
                                                          "payment_method", "notes"}));
    // Checked by type, because the JSON library compares 1 and 1.0 as equal, and the whole-object
    // comparison below would let a floating-point id pass.
    EXPECT_TRUE(expense["id"].is_number_integer());
    auto expected = kTrip;
    expected["id"] = 1;
    EXPECT_EQ(expense, expected);

    const auto list = ok_json("list_expenses");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(keys_of(list[0]),
              (std::vector<std::string>{"id", "expense_date", "category", "vendor", "amount", "payment_method"}));
    EXPECT_TRUE(list[0]["id"].is_number_integer());
    expected.erase("notes");
    EXPECT_EQ(list[0], expected);
}

TEST_F(CoreTest, EveryTextIsStoredExactlyAsReceived) {
    // Each text would change under some kind of tidying: blanks trimmed, a date padded, an empty
    // text turned into NULL, a quote taken as the end of an SQL literal, a long text cut off.
    const ordered_json texts = {
        {"expense_date", " 2024-1-5 "}, {"category", ""},       {"vendor", "O'Brien'); DROP TABLE expenses;--"},
        {"payment_method", "\t"},       {"notes", std::string(100000, 'n')},
    };
    auto input = texts;
    input["amount"] = 1;
    const auto id = save(input);
    EXPECT_EQ(raw().text("SELECT typeof(category)||typeof(payment_method) FROM expenses"), "texttext")
        << "empty texts stay texts, not NULL";
    auto got = ok_json("get_expense", R"({"id":)" + std::to_string(id) + "}");
    for (const auto& [k, v] : texts.items()) EXPECT_EQ(got[k], v) << k;
}

TEST_F(CoreTest, AmountsAreWrittenInShortestRoundTripForm) {
    // 0.1 and 1/3 have no exact binary form, 5e-324 is the smallest positive double and max() the
    // largest. Each printed form has to parse back to the very same double, so the comparison
    // below allows no tolerance.
    const double values[] = {0.1,   12.5,   0.30000000000000004, 1.0 / 3, 123456789.123,
                             1e300, 5e-324, std::numeric_limits<double>::max(), 40};
    for (double v : values) {
        SCOPED_TRACE(v);
        const auto id = save({{"amount", v}});
        const std::string text = ok("get_expense", R"({"id":)" + std::to_string(id) + "}");
        // The token is cut from the raw answer, as parsing would hide how the number was written.
        // A fixed 17 digits would print 0.1 as 0.10000000000000001, while 0.30000000000000004 does
        // need all 17.
        const std::string token = raw_token(text, "amount");
        EXPECT_EQ(std::strtod(token.c_str(), nullptr), v) << token;
    }
    // The exact shortest digits where a longer form is common.
    auto token_of = [&](double v) {
        const auto id = save({{"amount", v}});
        return raw_token(ok("get_expense", R"({"id":)" + std::to_string(id) + "}"), "amount");
    };
    EXPECT_EQ(token_of(0.1), "0.1");
    EXPECT_EQ(token_of(12.5), "12.5");
    EXPECT_EQ(token_of(0.30000000000000004), "0.30000000000000004");
    EXPECT_EQ(token_of(1234.56), "1234.56");
}

TEST_F(CoreTest, InfiniteStoredAmountIsWrittenAsNull) {
    save({{"amount", 1}, {"vendor", "pos"}});
    save({{"amount", 1}, {"vendor", "neg"}});
    // 9e999 is beyond the largest double, so SQLite reads it as infinity. JSON has no number for
    // that: a bare inf in the answer would make the parse below fail, so null is written in its
    // place.
    raw().exec("UPDATE expenses SET amount = 9e999 WHERE vendor='pos'; UPDATE expenses SET amount = -9e999 WHERE vendor='neg'");
    const std::string list = ok("list_expenses");
    const auto parsed = ordered_json::parse(list);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_TRUE(parsed[0]["amount"].is_null()) << list;
    EXPECT_TRUE(parsed[1]["amount"].is_null()) << list;
    EXPECT_TRUE(ok_json("get_expense", R"({"id":1})")["amount"].is_null());
}

TEST_F(CoreTest, NewIdsAreHandedOutAndNeverReused) {
    EXPECT_EQ(save({{"amount", 1}}), 1);
    EXPECT_EQ(save({{"amount", 1}, {"id", 0}}), 2);
    // Ids of 0 and below mean a new expense, down to the lowest 64-bit value. Deleting 3, the
    // highest, and saving again gives 4: AUTOINCREMENT remembers the highest id ever used, where a
    // plain integer key would take max(id) + 1 = 3.
    EXPECT_EQ(save({{"amount", 1}, {"id", -5}}), 3) << "a negative id inserts";
    EXPECT_EQ(ok("delete_expense", R"({"id":3})"), "null");
    EXPECT_EQ(save({{"amount", 1}, {"id", std::numeric_limits<std::int64_t>::min()}}), 4)
        << "the highest id is not handed out again after its deletion";
    EXPECT_EQ(raw().text("SELECT group_concat(id) FROM expenses ORDER BY id"), "1,2,4");
}

TEST_F(CoreTest, SavingAnExistingIdChangesItAndKeepsCreatedAt) {
    const auto id = save(kTrip);
    // An old time is planted so that a save done as delete and insert would show: created_at
    // defaults to datetime('now') and would jump to the present.
    raw().exec("UPDATE expenses SET created_at='2000-01-01 00:00:00'");
    // payment_method and notes are emptied on purpose: an empty field overwrites the stored text
    // and does not mean "leave as it is".
    const ordered_json change = {{"id", id},       {"expense_date", "2025-12-31"}, {"category", "Meals"},
                                 {"vendor", "Bistro"}, {"amount", 44},           {"payment_method", ""},
                                 {"notes", ""}};
    EXPECT_EQ(save(change), id);
    EXPECT_EQ(ok_json("get_expense", R"({"id":)" + std::to_string(id) + "}"), change);
    EXPECT_EQ(raw().text("SELECT created_at FROM expenses"), "2000-01-01 00:00:00");
    EXPECT_EQ(expense_count(), 1);
}

TEST_F(CoreTest, SavingAnUnknownIdAnswersThatIdAndChangesNothing) {
    save(kTrip);
    const std::string before = raw().text("SELECT group_concat(quote(id)||quote(expense_date)||quote(vendor)||quote(amount)) FROM expenses");
    // The answer is the id that was sent, not a sign that a row changed; only the get_expense
    // below tells that there is no expense 99.
    EXPECT_EQ(save({{"id", 99}, {"amount", 5}, {"vendor", "ghost"}}), 99);
    EXPECT_EQ(raw().text("SELECT group_concat(quote(id)||quote(expense_date)||quote(vendor)||quote(amount)) FROM expenses"),
              before);
    EXPECT_EQ(err("get_expense", R"({"id":99})"), "Query returned no rows");
    EXPECT_EQ(save({{"amount", 1}}), 2) << "an update of a missing id takes no id from the sequence";
}

TEST_F(CoreTest, EmptyDateMeansTodayOnInsertAndOnChange) {
    // Today's date is read before and after the save, so a midnight in between cannot fail the
    // test.
    const std::string day_before = today();
    const auto id = save({{"amount", 1}, {"expense_date", ""}});
    save({{"id", 0}, {"amount", 1}, {"expense_date", "2020-02-02"}});
    const std::string stored = raw().text("SELECT expense_date FROM expenses WHERE id=" + std::to_string(id));
    const std::string day_after = today();
    EXPECT_TRUE(stored == day_before || stored == day_after) << stored;

    raw().exec("UPDATE expenses SET expense_date='1999-01-01'");
    save({{"id", 2}, {"amount", 1}, {"expense_date", ""}});
    const std::string changed = raw().text("SELECT expense_date FROM expenses WHERE id=2");
    EXPECT_TRUE(changed == day_before || changed == today()) << changed;

    save({{"id", 2}, {"amount", 1}, {"expense_date", " "}});
    EXPECT_EQ(raw().text("SELECT quote(expense_date) FROM expenses WHERE id=2"), "' '") << "blanks are not empty";
}

TEST_F(CoreTest, AmountNotAboveZeroIsRefusedBeforeAnythingIsWritten) {
    const auto id = save(kTrip);
    // -0.0 equals 0 and a missing amount counts as 0, so neither is above 0. The two cases with id
    // 1 aim at the stored row, which the check of vendor and amount afterwards finds unchanged.
    const char* cases[] = {
        R"({"expense":{"amount":0,"vendor":"v","category":"c","expense_date":"2024-01-01"}})",
        R"({"expense":{"amount":-0.0}})",
        R"({"expense":{"amount":-12.5,"notes":"n"}})",
        R"({"expense":{"vendor":"no amount at all"}})",
        R"({"expense":{}})",
        R"({"expense":{"id":1,"amount":0,"vendor":"would overwrite"}})",
        R"({"expense":{"id":1,"amount":-1e308}})",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(err("save_expense", args), "Enter an amount greater than 0");
    }
    EXPECT_EQ(expense_count(), 1);
    EXPECT_EQ(raw().text("SELECT vendor||amount FROM expenses WHERE id=" + std::to_string(id)), "Acme, \"Inc\"12.5");
    EXPECT_EQ(save({{"amount", 5e-324}}), 2) << "the smallest positive amount is above 0";
}

TEST_F(CoreTest, DeleteRemovesOneExpenseAndIgnoresUnknownIds) {
    save({{"amount", 1}});
    save({{"amount", 2}});
    EXPECT_EQ(ok("delete_expense", R"({"id":1})"), "null");
    EXPECT_EQ(ok("delete_expense", R"({"id":1})"), "null");
    EXPECT_EQ(ok("delete_expense", R"({"id":-4})"), "null");
    EXPECT_EQ(err("get_expense", R"({"id":1})"), "Query returned no rows");
    EXPECT_EQ(raw().text("SELECT group_concat(id) FROM expenses"), "2");
}

TEST_F(CoreTest, ListOrderIsDateDescendingThenNewestFirstWithEmptyAndNullDatesLast) {
    // Saved in an order that differs from the expected one at every step.
    save({{"amount", 1}, {"expense_date", "2024-05-01"}, {"vendor", "a"}});   // 1
    save({{"amount", 1}, {"expense_date", "2023-12-31"}, {"vendor", "b"}});   // 2
    save({{"amount", 1}, {"expense_date", "2024-05-01"}, {"vendor", "c"}});   // 3
    save({{"amount", 1}, {"expense_date", "x-empty"}, {"vendor", "d"}});      // 4
    save({{"amount", 1}, {"expense_date", "x-null"}, {"vendor", "e"}});       // 5
    save({{"amount", 1}, {"expense_date", "2024-13-01"}, {"vendor", "f"}});   // 6: no real date, ordered by text
    save({{"amount", 1}, {"expense_date", "x-empty"}, {"vendor", "g"}});      // 7
    save({{"amount", 1}, {"expense_date", "2024-05-01"}, {"vendor", "h"}});   // 8
    // The marker dates have to be replaced in the table itself, as saving an empty date would
    // store today's.
    raw().exec("UPDATE expenses SET expense_date='' WHERE expense_date='x-empty';"
               "UPDATE expenses SET expense_date=NULL WHERE expense_date='x-null'");

    const auto list = ok_json("list_expenses");
    std::string order, dates;
    for (const auto& item : list) {
        order += item["vendor"].get<std::string>();
        dates += "[" + item["expense_date"].get<std::string>() + "]";
    }
    // Traced by id: 2024-13-01 is f (6); 2024-05-01 gives h, c, a (8, 3, 1); then b (2); the empty
    // dates give g, d (7, 4); NULL comes last with e (5). Empty and NULL dates both list as an
    // empty text, so the vendors alone show their order.
    EXPECT_EQ(order, "fhcabgde");
    EXPECT_EQ(dates, "[2024-13-01][2024-05-01][2024-05-01][2024-05-01][2023-12-31][][][]");
}

// Vendors in the order of SQLite's own ORDER BY, of the list, of the export and of the accountant's
// expenses-detailed.csv.
class OrderTest : public CoreTest {
protected:
    struct Orders {
        std::string sqlite, list, csv, detailed;
    };

    // Vendors are the third field; no date here holds a comma, quote or line break.
    static std::string vendors_of(const std::string& csv) {
        std::string out;
        for (std::size_t at = csv.find("\r\n") + 2; at < csv.size();) {
            const std::size_t end = csv.find("\r\n", at);
            const std::string line = csv.substr(at, end - at);
            // In a line such as "7,2024-05-01,v2,x" the second comma is at 12, so the vendor
            // starts at 13 and ends before the comma at 15. Counting commas without regard to
            // quotes works because the first two fields hold none. Each line has to end with CRLF,
            // the last one included.
            const std::size_t v = line.find(',', line.find(',') + 1) + 1;
            out += line.substr(v, line.find(',', v) - v) + " ";
            at = end + 2;
        }
        return out;
    }

    // Collects the same expenses four ways. SQLite's ORDER BY is the reference, and the other
    // three must match it name for name. If the detailed export fails, its string stays empty and
    // the failure is reported with its text.
    Orders orders() {
        Orders o;
        for (const auto& row : raw().rows("SELECT vendor FROM expenses ORDER BY expense_date DESC, id DESC"))
            o.sqlite += row[0] + " ";
        for (const auto& item : ok_json("list_expenses")) o.list += item["vendor"].get<std::string>() + " ";
        o.csv = vendors_of(export_text());
        const auto detailed = db_->with_lock(expenses::build_detailed_export);
        if (detailed) {
            o.detailed = vendors_of(*detailed);
        } else {
            ADD_FAILURE() << detailed.error();
        }
        return o;
    }
};

TEST_F(OrderTest, ListAndExportOrderStoredDatesExactlyAsSqliteDoes) {
    // Table order differs from the result order; the dates probe what a bytewise order must get
    // right: prefixes, NUL bytes, bytes above 0x7F, equal dates, and dates past 16 bytes that
    // share their first 16.
    const char* dates[] = {
        "'2024-05-01T10:00:59'", "'2024-05-01'", "'2024-05-0'", "'2024-05-01 '", "''", "NULL", "'2024-05-01'", "'\u00e9t\u00e9'",
        "'z'", "CAST(X'610062' AS TEXT)", "'a'", "CAST(X'6100' AS TEXT)", "'2024-05-01T10:00:00'",
        "'2024-05-01T09:59:59'", "'2024-05-01T10:00:00.5'", "'2024-05-01T10:00'", "'2024-05-01T10:0'",
        "'xxxxxxxxxxxxxxxx'", "CAST(X'7878787878787878787878787878787800' AS TEXT)", "NULL", "'2024-05-01'",
        "'\uff21'", "CAST(X'78787878787878787878787878787878007A' AS TEXT)",
    };
    std::string sql;
    int n = 0;
    for (const char* d : dates)
        sql += "INSERT INTO expenses (expense_date,vendor,amount) VALUES (" + std::string(d) + ",'v" +
               std::to_string(++n) + "',1);";
    raw().exec(sql);
    const auto o = orders();
    EXPECT_EQ(o.list, o.sqlite);
    EXPECT_EQ(o.csv, o.sqlite);
    EXPECT_EQ(o.detailed, o.sqlite);
}

TEST_F(OrderTest, FilesOfOtherToolsKeepSqlitesOwnOrder) {
    // The columns after the date are the same in every case, so a case spells out only the id and
    // date columns it changes. In the third, id is no primary key, which is what lets it repeat.
    const char* kRest = "category TEXT, vendor TEXT, amount REAL DEFAULT 0, payment_method TEXT, notes TEXT);"
                        "CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT, email TEXT, currency TEXT);";
    // The first two orders differ from a bytewise UTF-8 one. Without case, the result is v5 v4 v1
    // v3 v2, where bytes would give v5 v1 v3 v4 v2. In UTF-16le the four dates start with the
    // bytes E9, 21, 65 and 00, so the result is v1 v3 v2 v4; as UTF-8 it would be v2 v4 v1 v3. In
    // the third, 60 rows share three ids and two dates, and rows alike in both must keep the order
    // SQLite gives them.
    const struct {
        const char* what;
        std::string schema;
        const char* rows;  // (id, expense_date, vendor): VALUES or a SELECT
    } cases[] = {
        {"dates compared without case",
         std::string("CREATE TABLE expenses (id INTEGER PRIMARY KEY, expense_date TEXT COLLATE NOCASE, ") + kRest,
         "(1,'b','v1'),(2,'A','v2'),(3,'a','v3'),(4,'B','v4'),(5,'c','v5')"},
        {"a UTF-16 file, where texts compare by their UTF-16 bytes",
         std::string("PRAGMA encoding='UTF-16le'; CREATE TABLE expenses (id INTEGER PRIMARY KEY, expense_date TEXT, ") +
             kRest,
         "(1,'\u00e9','v1'),(2,'\uff21','v2'),(3,'e','v3'),(4,'\u0100','v4')"},
        // Enough rows alike in both keys that an unstable sort would shuffle them.
        {"ids that repeat", std::string("CREATE TABLE expenses (id INTEGER, expense_date TEXT, ") + kRest,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
         " SELECT i % 3, CASE WHEN i % 7 = 0 THEN '2024-01-02' ELSE '2024-01-01' END, 'v' || i FROM n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart_with_schema(c.schema);
        const std::string rows = c.rows;
        raw().exec("INSERT INTO expenses (id, expense_date, vendor) " + (rows.starts_with("(") ? "VALUES " + rows : rows));
        const auto o = orders();
        EXPECT_EQ(o.list, o.sqlite);
        EXPECT_EQ(o.csv, o.sqlite);
        EXPECT_EQ(o.detailed, o.sqlite);
    }
}

TEST_F(CoreTest, ListCarriesNoNotesAndGetCarriesThemEvenWhenEmpty) {
    save({{"amount", 1}, {"notes", "secret"}});
    save({{"amount", 1}});
    const std::string list = ok("list_expenses");
    EXPECT_EQ(list.find("notes"), std::string::npos) << list;
    EXPECT_EQ(list.find("secret"), std::string::npos) << list;
    EXPECT_EQ(ok_json("get_expense", R"({"id":1})")["notes"], "secret");
    EXPECT_EQ(ok_json("get_expense", R"({"id":2})")["notes"], "");
}

// Undo of a delete: what get_expense answered before the delete goes back through restore_expense.
TEST_F(CoreTest, RestoreAfterDeleteGivesBackTheIdenticalRow) {
    // created_at is left out, because get_expense's answer, the record restored from, does not
    // carry it.
    const std::string kRowsSql = "SELECT id,expense_date,category,vendor,amount,payment_method,notes FROM expenses "
                                 "ORDER BY id";
    save(kTrip);
    save({{"amount", 0.1}, {"vendor", "middle"}});
    save({{"amount", 3}, {"vendor", "last"}});
    raw().exec("UPDATE expenses SET expense_date='' WHERE id=2");  // a date left empty by another tool stays empty
    const auto before = raw().rows(kRowsSql);

    // The middle, the highest and the lowest id are each deleted and put back. Row 2 also shows
    // how a restore differs from a save: its empty date stays empty, where a save would fill in
    // today.
    for (const int id : {2, 3, 1}) {
        SCOPED_TRACE(id);
        const std::string record = ok("get_expense", R"({"id":)" + std::to_string(id) + "}");
        ok("delete_expense", R"({"id":)" + std::to_string(id) + "}");
        EXPECT_EQ(ok("restore_expense", R"({"expense":)" + record + "}"), std::to_string(id));
        EXPECT_EQ(raw().rows(kRowsSql), before);
    }
    EXPECT_EQ(save({{"amount", 1}}), 4) << "a new expense still gets an id never used before";
}

TEST_F(CoreTest, RestoreRefusesATakenIdAndBadRecordsAndWritesNothing) {
    save(kTrip);
    const auto before = raw().rows("SELECT * FROM expenses");
    const std::string kBadAmount = "Enter an amount greater than 0";
    const std::string kArgs = "invalid args `expense` for command `restore_expense`: ";
    // Id 1 belongs to the row saved above, and a restore must refuse it, where a save with that id
    // would change the row. The cases with id 2 use a free id, so only the record's own content
    // can be at fault. A number sent as text is not converted, and a null vendor is refused
    // although a missing one is allowed.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"expense":{"id":1,"amount":5,"vendor":"other"}})",
         "Cannot restore the expense: id 1 is already taken"},
        {R"({"expense":{"amount":5}})", "Cannot restore the expense: it has no id"},
        {R"({"expense":{"id":0,"amount":5}})", "Cannot restore the expense: it has no id"},
        {R"({"expense":{"id":-3,"amount":5}})", "Cannot restore the expense: it has no id"},
        {R"({"expense":{"id":2,"amount":0}})", kBadAmount},
        {R"({"expense":{"id":2,"amount":-1}})", kBadAmount},
        {R"({"expense":{"id":2}})", kBadAmount},
        {R"({"expense":{"id":2,"amount":"5"}})", kArgs + "invalid type: string, expected f64 at field `amount`"},
        {R"({"expense":{"id":2,"amount":5,"vendor":null}})",
         kArgs + "invalid type: null, expected a string at field `vendor`"},
        {R"({"expense":[]})", kArgs + "invalid type: sequence, expected struct ExpenseInput"},
        {R"({})", kArgs + "command restore_expense missing required key expense"},
    };
    for (const auto& [args, error] : cases) {
        EXPECT_EQ(err("restore_expense", args), error) << args;
        EXPECT_EQ(raw().rows("SELECT * FROM expenses"), before) << args;
    }
}
