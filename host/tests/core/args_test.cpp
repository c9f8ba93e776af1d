// How the argument object is decoded before any command runs, and the unknown-command answer.

#include "fixture.hpp"

using namespace test;

namespace {

// Sends raw argument text through call() and checks how it is decoded: which values are refused,
// with what wording, and which defaults fill the gaps. The large table covers refusals and the few
// inputs that must pass, and then looks at the database and the opener to show that refused calls
// left no trace. The smaller tests cover defaults, the storage of whole-number amounts, unknown
// command names and text that is not JSON. For a refused value the table fixes only the start of
// the message, since the reason after it varies with the value.
enum class Want { Ok, Exact, Prefix };

// Holds plain pointers and owns no text, so whatever a row points to must outlive the table.
struct ArgCase {
    const char* command;
    const char* args;
    Want want;
    const char* text;  // result (Ok), whole error (Exact) or error prefix (Prefix)
};

// Builds the whole error for an absent key. For id and get_expense it gives: invalid args `id` for
// command `get_expense`: command get_expense missing required key id.
std::string missing(const std::string& key, const std::string& cmd) {
    return "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd + " missing required key " + key;
}

}  // namespace

TEST_F(CoreTest, ArgumentDecoding) {
    // These strings are named variables because the rows keep their c_str() pointers; a temporary
    // in the row itself would be gone before the loop reads it.
    const std::string get_missing = missing("id", "get_expense");
    const std::string del_missing = missing("id", "delete_expense");
    const std::string save_missing = missing("expense", "save_expense");
    const std::string biz_missing = missing("business", "save_business");
    const std::string url_missing = missing("url", "open_url");
    const char* bad_id = "invalid args `id` for command `get_expense`: ";
    const char* bad_expense = "invalid args `expense` for command `save_expense`: ";
    const char* bad_business = "invalid args `business` for command `save_business`: ";
    const char* bad_url = "invalid args `url` for command `open_url`: ";

    // "Query returned no rows" counts as a pass for decoding: the table of expenses is empty, so
    // that answer shows that the id was accepted and the query ran. This places the limits
    // exactly: 9223372036854775807 reaches the database, while one more is refused as an argument.
    const ArgCase cases[] = {
        // A required top-level key that is absent, with or without an argument object.
        {"get_expense", "{}", Want::Exact, get_missing.c_str()},
        {"get_expense", "", Want::Exact, get_missing.c_str()},
        {"get_expense", R"({"ID":1})", Want::Exact, get_missing.c_str()},
        {"delete_expense", "{}", Want::Exact, del_missing.c_str()},
        {"save_expense", "{}", Want::Exact, save_missing.c_str()},
        {"save_expense", R"({"amount":5})", Want::Exact, save_missing.c_str()},
        {"save_business", "", Want::Exact, biz_missing.c_str()},
        {"open_url", "{}", Want::Exact, url_missing.c_str()},

        // id: a JSON integer that fits in 64 signed bits, nothing else.
        {"get_expense", R"({"id":null})", Want::Prefix, bad_id},
        {"get_expense", R"({"id":"1"})", Want::Prefix, bad_id},
        {"get_expense", R"({"id":true})", Want::Prefix, bad_id},
        {"get_expense", R"({"id":1.5})", Want::Prefix, bad_id},
        {"get_expense", R"({"id":[1]})", Want::Prefix, bad_id},
        {"get_expense", R"({"id":9223372036854775808})", Want::Prefix, bad_id},
        {"get_expense", R"({"id":-9223372036854775809})", Want::Prefix, bad_id},
        {"get_expense", R"({"id":18446744073709551615})", Want::Prefix, bad_id},
        {"get_expense", R"({"id":9223372036854775807})", Want::Exact, "Query returned no rows"},
        {"get_expense", R"({"id":-9223372036854775808})", Want::Exact, "Query returned no rows"},
        {"get_expense", R"({"id":0,"extra":{"x":[null]}})", Want::Exact, "Query returned no rows"},
        {"delete_expense", R"({"id":"7"})", Want::Prefix, "invalid args `id` for command `delete_expense`: "},

        // The expense object: every listed key has one JSON type; null is never accepted.
        {"save_expense", R"({"expense":null})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":[]})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":"amount=5"})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":"12"}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":null}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":true}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"notes":null}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"category":5}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"vendor":["a"]}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"payment_method":{}}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"expense_date":20240101}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"id":"3"}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"id":2.5}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"id":null}})", Want::Prefix, bad_expense},
        {"save_expense", R"({"expense":{"amount":5,"id":9223372036854775808}})", Want::Prefix, bad_expense},

        // The business object.
        {"save_business", R"({"business":null})", Want::Prefix, bad_business},
        {"save_business", R"({"business":{"name":1}})", Want::Prefix, bad_business},
        {"save_business", R"({"business":{"email":false}})", Want::Prefix, bad_business},
        {"save_business", R"({"business":{"currency":null}})", Want::Prefix, bad_business},

        // The url.
        {"open_url", R"({"url":null})", Want::Prefix, bad_url},
        {"open_url", R"({"url":5})", Want::Prefix, bad_url},
        {"open_url", R"({"url":{"href":"https://x"}})", Want::Prefix, bad_url},

        // Commands without arguments read nothing from the object.
        {"list_expenses", R"({"id":"whatever","expense":null})", Want::Ok, "[]"},
        {"get_business", R"({"business":5})", Want::Ok, R"({"name":"My Business","email":"","currency":"USD"})"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto r = call(c.command, c.args);
        // Each branch asserts which side of the result is present before reading it, since reading
        // the other side is undefined. A failed assertion leaves the whole test, so later rows are
        // then not tried.
        switch (c.want) {
            case Want::Ok:
                ASSERT_TRUE(r.has_value()) << r.error();
                // Both sides are parsed, so spacing does not matter, but ordered_json keeps the
                // order of keys and a changed order fails.
                EXPECT_EQ(ordered_json::parse(*r), ordered_json::parse(c.text));
                break;
            case Want::Exact:
                ASSERT_FALSE(r.has_value()) << *r;
                EXPECT_EQ(r.error(), c.text);
                break;
            case Want::Prefix:
                ASSERT_FALSE(r.has_value()) << *r;
                EXPECT_TRUE(r.error().starts_with(c.text)) << r.error();
                // An error equal to the bare prefix would pass the check above, so the length must
                // exceed it.
                EXPECT_GT(r.error().size(), std::string_view(c.text).size()) << "a reason follows the colon";
                break;
        }
    }

    // A refused argument means the command never ran.
    EXPECT_EQ(expense_count(), 0);
    // The values a new database starts with, so none of the refused save_business calls wrote
    // anything.
    EXPECT_EQ(raw().text("SELECT name||currency FROM business"), "My BusinessUSD");
    EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(CoreTest, MissingFieldsTakeDefaultsAndUnknownKeysAreIgnored) {
    EXPECT_EQ(ok("save_expense", R"({"expense":{"amount":7.25,"colour":"red","id_":9},"other":1})"), "1");
    // The date is compared inside SQLite and gives 1 when it is today in local time, which keeps
    // the expected text the same on any day. Then come two empty strings for category and vendor,
    // the amount, and two more for payment method and notes.
    EXPECT_EQ(raw().text("SELECT (quote(expense_date)=quote(date('now','localtime'))) || quote(category) || "
                         "quote(vendor) || quote(amount) || quote(payment_method) || quote(notes) FROM expenses"),
              "1''''7.25''''");

    EXPECT_EQ(ok("save_business", R"({"business":{"tax_id":"X"}})"), "null");
    // An absent name is saved as empty rather than keeping "My Business", while an absent currency
    // becomes USD. The two empty strings give four quote marks, and the fifth opens 'USD'.
    EXPECT_EQ(raw().text("SELECT quote(name)||quote(email)||quote(currency) FROM business"), "'''''USD'");
}

TEST_F(CoreTest, AnIntegerAmountIsStoredAsAReal) {
    save({{"amount", 40}});
    // This is 2^53 + 1, halfway between two doubles, and it rounds to 9007199254740992.
    save({{"amount", 9007199254740993}});  // past 2^53: becomes the nearest double
    EXPECT_EQ(raw().text("SELECT group_concat(typeof(amount)||':'||amount, ' ') FROM expenses ORDER BY id"),
              "real:40.0 real:9.00719925474099e+15");
    // The text above shows only 15 digits and would look the same for neighbouring values, so the
    // exact double is checked by comparison.
    EXPECT_EQ(raw().integer("SELECT count(*) FROM expenses WHERE amount = 9007199254740992.0"), 1);
}

TEST_F(CoreTest, UnknownCommandNamesAreRefusedWithoutRunning) {
    // Names are matched exactly, by case and with spaces kept. The trailing space in
    // "list_expenses " is echoed, hence two spaces before "not found", and an empty name leaves
    // two spaces as well.
    const std::pair<const char*, const char*> cases[] = {
        {"nope", "Command nope not found"},
        {"List_expenses", "Command List_expenses not found"},
        {"list_expenses ", "Command list_expenses  not found"},
        {"", "Command  not found"},
        {"delete_all", "Command delete_all not found"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The argument is a valid id, so the refusal can come only from the name.
        EXPECT_EQ(err(name, R"({"id":1})"), text);
    }
}

// One text is cut off in the middle of an object and the other is not JSON at all. Only the
// refusal is checked, not its wording, and no expense may have been stored.
TEST_F(CoreTest, MalformedArgumentTextIsAnErrorNotACrash) {
    EXPECT_FALSE(call("get_expense", "{\"id\":").has_value());
    EXPECT_FALSE(call("save_expense", "not json").has_value());
    EXPECT_EQ(expense_count(), 0);
}
