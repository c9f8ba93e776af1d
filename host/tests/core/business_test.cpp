// get_business and save_business: the seed values, storing texts unchanged, the currency rule,
// and a missing business row.

#include "fixture.hpp"

using namespace test;

// The tests here change the business row by one route and look at it by another: a save is read
// back with `get_business` or straight from the table through `raw()`, and values no save would
// leave, such as NULL, are put there with SQL first.
TEST_F(CoreTest, FreshBusinessDetailsComeBackInKeyOrder) {
    const std::string text = ok("get_business");
    const auto biz = ordered_json::parse(text);
    EXPECT_EQ(keys_of(biz), (std::vector<std::string>{"name", "email", "currency"}));
    EXPECT_EQ(biz, ordered_json({{"name", "My Business"}, {"email", ""}, {"currency", "USD"}}));
}

// The cases are saved one after another over the same row, so each must replace all three fields
// of the one before.
TEST_F(CoreTest, SavedBusinessDetailsAreStoredAsGiven) {
    const ordered_json cases[] = {
        {{"name", "Smith & Sons, \"Ltd\""}, {"email", "not an e-mail"}, {"currency", "eur"}},
        {{"name", ""}, {"email", "  a@b.c  "}, {"currency", "XYZW"}},
        {{"name", "Café ☕ 東京"}, {"email", ""}, {"currency", "GBP"}},
    };
    for (const auto& biz : cases) {
        SCOPED_TRACE(biz.dump());
        EXPECT_EQ(ok("save_business", ordered_json({{"business", biz}}).dump()), "null");
        EXPECT_EQ(ok_json("get_business"), biz);
    }
    // Still one row after three saves: a save changes the row and adds none.
    EXPECT_EQ(raw().integer("SELECT count(*) FROM business"), 1);
}

TEST_F(CoreTest, BlankCurrencyBecomesUsdOtherwiseItIsKeptWithItsBlanks) {
    const std::pair<const char*, const char*> cases[] = {
        // {given currency as JSON, stored currency}
        {R"("")", "USD"},
        {R"("   ")", "USD"},
        {R"(" \t\r\n\u000b\u000c")", "USD"},
        {R"("\u00a0")", "USD"},           // no-break space
        {R"("\u3000\u2003")", "USD"},     // ideographic and em space
        {R"("\u0085\u2028\u2029\u1680\u205f\u202f")", "USD"},
        {R"(" EUR ")", " EUR "},
        {R"("\u00a0EUR\u3000")", "\u00a0EUR\u3000"},
        {R"("\tgbp\n")", "\tgbp\n"},
        {R"("\u200b")", "\u200b"},        // zero-width space is not white space
        {R"("\ufeff")", "\ufeff"},        // nor is the byte-order mark
        {R"("U S D")", "U S D"},
    };
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        ASSERT_EQ(ok("save_business", std::string(R"({"business":{"name":"N","currency":)") + given + "}}"), "null");
        // Looks at the column itself too, because `get_business` shows USD for a NULL and would
        // hide one.
        EXPECT_EQ(raw().text("SELECT currency FROM business WHERE id=1"), stored);
        EXPECT_EQ(ok_json("get_business")["currency"], stored);
    }

    // Starts from a currency other than USD, so the USD found afterwards must have been written by
    // the save.
    raw().exec("UPDATE business SET currency='EUR'");
    ASSERT_EQ(ok("save_business", R"({"business":{"name":"N"}})"), "null");
    EXPECT_EQ(raw().text("SELECT currency FROM business"), "USD") << "a missing currency is blank";
}

TEST_F(CoreTest, StoredNullsReadAsEmptyTextAndCurrencyAsUsd) {
    raw().exec("UPDATE business SET name=NULL, email=NULL, currency=NULL");
    EXPECT_EQ(ok("get_business"), R"({"name":"","email":"","currency":"USD"})");
    raw().exec("UPDATE business SET currency=''");
    EXPECT_EQ(ok_json("get_business")["currency"], "") << "only NULL is replaced";
}

TEST_F(CoreTest, MissingBusinessRowFailsReadsAndSavesNothing) {
    raw().exec("DELETE FROM business");
    EXPECT_EQ(err("get_business"), "Query returned no rows");
    // The save reports success although there is no row to change.
    EXPECT_EQ(ok("save_business", R"({"business":{"name":"x","email":"y","currency":"EUR"}})"), "null");
    EXPECT_EQ(raw().integer("SELECT count(*) FROM business"), 0);
    // The next start puts the row back with the seed values, not with those of the save before it.
    restart();
    EXPECT_EQ(ok("get_business"), R"({"name":"My Business","email":"","currency":"USD"})");
}

TEST_F(CoreTest, OnlyBusinessRowOneIsReadOrWritten) {
    // One row on either side of id 1, so a command that took the first or the last row, or changed
    // them all, would be caught.
    raw().exec("INSERT INTO business VALUES (0,'zero','z','ZZZ'), (2,'two','t','TTT')");
    ok("save_business", R"({"business":{"name":"one"}})");
    EXPECT_EQ(ok_json("get_business")["name"], "one");
    EXPECT_EQ(raw().text("SELECT group_concat(name, ',') FROM business ORDER BY id"), "zero,one,two");
}
