// Values that only a direct edit of the file (or a file made by another tool) can hold, and how
// each reading command turns them into fields or errors.

#include "fixture.hpp"

using namespace test;

namespace {

// A file whose tables were made by another tool: same names, no declared types, so SQLite
// keeps integers and reals in the text columns as they are.
const char* kUntypedSchema =
    "CREATE TABLE business (id INTEGER PRIMARY KEY, name, email, currency);"
    "CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, expense_date, category, vendor,"
    " amount, payment_method, notes, created_at TEXT DEFAULT (datetime('now')));";

// Has no closing semicolon, so a caller that joins it to more SQL must add one.
const char* kInsertGood =
    "INSERT INTO expenses (expense_date,category,vendor,amount,payment_method,notes)"
    " VALUES ('2024-01-02','c','v',5.5,'p','n')";

// What one command should answer for a stored value: {nullptr} means success, {"text"} an error
// equal to the text, and {"text", true} an error that starts with it and goes on.
struct Expect {
    const char* text;  // nullptr: the command succeeds
    bool prefix = false;
};

struct BadValue {
    const char* what;
    const char* update;  // applied to the second of two rows
    // Kept apart because the index in a message is the column's place in that command's own query.
    // The list and the single read expect amount at 4, after the id, while the export expects it
    // at 3.
    Expect list, get, csv;
};

// The ASSERT below leaves only this function, so the calling loop goes on to the next command
// after a mismatch.
void check(const std::expected<std::string, std::string>& r, const Expect& e, const char* label) {
    SCOPED_TRACE(label);
    if (!e.text) {
        EXPECT_TRUE(r.has_value()) << r.error();
        return;
    }
    // Stops here on a success, since the lines below read r.error(), which a result holding a
    // value does not have.
    ASSERT_FALSE(r.has_value()) << *r;
    if (e.prefix) {
        EXPECT_TRUE(r.error().starts_with(e.text)) << r.error();
        EXPECT_GT(r.error().size(), std::string_view(e.text).size()) << "the decoder's description follows";
    } else {
        EXPECT_EQ(r.error(), e.text);
    }
}

}  // namespace

// NULL is no error in a text or number column: texts read as "" and the amount as 0. The list's
// answer has no notes key, the single read's has.
TEST_F(CoreTest, NullsReadAsEmptyTextsAndZeroEverywhere) {
    raw().exec("INSERT INTO expenses (expense_date,category,vendor,amount,payment_method,notes)"
               " VALUES (NULL,NULL,NULL,NULL,NULL,NULL)");
    EXPECT_EQ(ok_json("list_expenses"), ordered_json::parse(R"([{"id":1,"expense_date":"","category":"","vendor":"",
        "amount":0,"payment_method":""}])"));
    EXPECT_EQ(ok_json("get_expense", R"({"id":1})"), ordered_json::parse(R"({"id":1,"expense_date":"","category":"",
        "vendor":"","amount":0,"payment_method":"","notes":""})"));
    // Six fields make five commas: three empty texts, the 0, then the empty payment method and
    // notes.
    EXPECT_EQ(export_text(), std::string(kHeader) + ",,,0,,\r\n");
}

// The storage class decides, not the content: even an empty blob is refused as a blob. A CAST from
// a blob to TEXT keeps the bytes unchecked, which is how malformed UTF-8 gets into a text value
// here.
TEST_F(CoreTest, WrongKindsOfStoredValuesFailTheWholeCommand) {
    const BadValue cases[] = {
        {"text in amount", "amount='twelve'",
         {"Invalid column type Text at index: 4, name: amount"},
         {"Invalid column type Text at index: 4, name: amount"},
         {"Invalid column type Text at index: 3, name: amount"}},
        {"blob in amount", "amount=X'0102'",
         {"Invalid column type Blob at index: 4, name: amount"},
         {"Invalid column type Blob at index: 4, name: amount"},
         {"Invalid column type Blob at index: 3, name: amount"}},
        {"blob in category", "category=X'41'",
         {"Invalid column type Blob at index: 2, name: category"},
         {"Invalid column type Blob at index: 2, name: category"},
         {"Invalid column type Blob at index: 1, name: category"}},
        {"empty blob in payment_method", "payment_method=X''",
         {"Invalid column type Blob at index: 5, name: payment_method"},
         {"Invalid column type Blob at index: 5, name: payment_method"},
         {"Invalid column type Blob at index: 4, name: payment_method"}},
        {"blob in notes, which the list does not read", "notes=X'41'",
         {nullptr},
         {"Invalid column type Blob at index: 6, name: notes"},
         {"Invalid column type Blob at index: 5, name: notes"}},
        {"invalid UTF-8 in vendor", "vendor=CAST(X'41C328' AS TEXT)",
         {"Conversion error from type Text at index: 3, ", true},
         {"Conversion error from type Text at index: 3, ", true},
         {"Conversion error from type Text at index: 2, ", true}},
        {"invalid UTF-8 in expense_date", "expense_date=CAST(X'FF' AS TEXT)",
         {"Conversion error from type Text at index: 1, ", true},
         {"Conversion error from type Text at index: 1, ", true},
         {"Conversion error from type Text at index: 0, ", true}},
        {"a lone surrogate in notes", "notes=CAST(X'EDA080' AS TEXT)",
         {nullptr},
         {"Conversion error from type Text at index: 6, ", true},
         {"Conversion error from type Text at index: 5, ", true}},
        {"an overlong encoding in category", "category=CAST(X'C0AF' AS TEXT)",
         {"Conversion error from type Text at index: 2, ", true},
         {"Conversion error from type Text at index: 2, ", true},
         {"Conversion error from type Text at index: 1, ", true}},
    };
    // With a path ready, an export that got as far as the dialog could write this file, so its
    // absence after a case shows that the read failed first.
    dialog_.answer = dir_.file("out.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from two good rows and spoils the newer one. The good row ahead of it
        // shows that a command fails as a whole instead of answering with the rows it could read.
        raw().exec(std::string("DELETE FROM expenses;") + kInsertGood + ";" + kInsertGood + ";" +
                   "UPDATE expenses SET " + c.update + " WHERE id=(SELECT max(id) FROM expenses)");
        // Read back because ids need not start again at 1 after the DELETE.
        const auto bad_id = raw().text("SELECT max(id) FROM expenses");

        const auto list = call("list_expenses");
        check(list, c.list, "list_expenses");
        check(call("get_expense", "{\"id\":" + bad_id + "}"), c.get, "get_expense");
        dialog_.offered.clear();
        check(call("export_csv"), c.csv, "export_csv");
        EXPECT_TRUE(dialog_.offered.empty()) << "a failed read shows no dialog";
        EXPECT_FALSE(exists(dir_.file("out.csv")));
    }
}

TEST_F(CoreTest, ValuesOfOtherKindsInAnUntypedFile) {
    // A column without a declared type converts nothing on writing, so category=7 stays an
    // integer; a TEXT column would turn it into '7'.
    restart_with_schema(kUntypedSchema);
    EXPECT_EQ(ok("get_business"), R"({"name":"My Business","email":"","currency":"USD"})")
        << "the seed row goes into the existing table";

    // An integer amount reads as the same floating-point value.
    raw().exec("INSERT INTO expenses (expense_date,category,vendor,amount,payment_method,notes)"
               " VALUES ('2024-01-01','c','v',40,'p','n')");
    EXPECT_EQ(raw().text("SELECT typeof(amount) FROM expenses"), "integer");
    const auto item = ok_json("list_expenses")[0];
    EXPECT_EQ(item["amount"], 40);
    EXPECT_EQ(export_text(), std::string(kHeader) + "2024-01-01,c,v,40,p,n\r\n");

    // The amount has no case here, since the integer above is a valid amount.
    const std::pair<const char*, const char*> cases[] = {
        {"category=7", "Invalid column type Integer at index: 2, name: category"},
        {"vendor=1.5", "Invalid column type Real at index: 3, name: vendor"},
        {"expense_date=20240101", "Invalid column type Integer at index: 1, name: expense_date"},
        {"payment_method=0", "Invalid column type Integer at index: 5, name: payment_method"},
    };
    for (const auto& [update, text] : cases) {
        SCOPED_TRACE(update);
        // The first UPDATE repairs the four text columns, so the second leaves just one wrong
        // value for the message to name. Neither needs a WHERE, as the table holds one row.
        raw().exec(std::string("UPDATE expenses SET expense_date='2024-01-01',category='c',vendor='v',"
                               "payment_method='p'; UPDATE expenses SET ") + update);
        EXPECT_EQ(err("list_expenses"), text);
        EXPECT_EQ(err("get_expense", R"({"id":1})"), text);
    }

    const std::pair<const char*, const char*> biz_cases[] = {
        {"name=7", "Invalid column type Integer at index: 0, name: name"},
        {"email=2.5", "Invalid column type Real at index: 1, name: email"},
        {"currency=978", "Invalid column type Integer at index: 2, name: currency"},
        {"name=X'00'", "Invalid column type Blob at index: 0, name: name"},
    };
    for (const auto& [update, text] : biz_cases) {
        SCOPED_TRACE(update);
        raw().exec(std::string("UPDATE business SET name='n',email='e',currency='USD'; UPDATE business SET ") + update);
        EXPECT_EQ(err("get_business"), text);
    }
}

TEST_F(CoreTest, TablesOfAnotherShapeFailWithSqlitesOwnMessages) {
    restart_with_schema(
        "CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, expense_date TEXT, category TEXT,"
        " vendor TEXT, amount REAL DEFAULT 0, payment_method TEXT);"
        "CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT, email TEXT, currency TEXT);");
    EXPECT_EQ(ok("list_expenses"), "[]");
    // The table is empty, yet this fails: SQLite resolves column names when it prepares the
    // statement, before it looks for rows.
    EXPECT_EQ(err("get_expense", R"({"id":1})"), "no such column: notes");
    // SQLite words an unknown column differently in an INSERT and in an UPDATE, so a save without
    // an id and one with an id give different texts.
    EXPECT_EQ(err("save_expense", R"({"expense":{"amount":1}})"), "table expenses has no column named notes");
    EXPECT_EQ(err("save_expense", R"({"expense":{"id":1,"amount":1}})"), "no such column: notes");
    EXPECT_EQ(ok("delete_expense", R"({"id":1})"), "null");
    dialog_.answer = dir_.file("out.csv");
    EXPECT_EQ(err("export_csv"), "no such column: notes");
    EXPECT_TRUE(dialog_.offered.empty());
}
