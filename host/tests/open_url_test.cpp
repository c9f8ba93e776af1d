// open_url hands the text on untouched and passes the system's answer back untouched.

#include "fixture.hpp"

using namespace test;

// The inputs include plain words, an empty string, outer spaces and non-ASCII text, so trimming,
// checking or re-encoding on the way from the JSON arguments to the opener would show as a
// differing element in the final list.
TEST_F(CoreTest, OpenUrlPassesTheTextUnchangedAndAnswersNull) {
    const std::string urls[] = {
        "https://parvella.example/expenses?ref=app&x=1#top",
        "not a url at all",
        "",
        "  https://spaced.example  ",
        "mailto:someone@example.com",
        "https://例え.jp/パス",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ok("open_url", ordered_json({{"url", url}}).dump()), "null");
    }
    EXPECT_EQ(opener_.opened, std::vector<std::string>(std::begin(urls), std::end(urls)));

    // Asked twice, opened twice: nothing is merged or remembered.
    ok("open_url", R"({"url":"https://a.example"})");
    ok("open_url", R"({"url":"https://a.example"})");
    // The table has 6 entries, so two more calls make 8; merging the equal pair would give 7.
    EXPECT_EQ(opener_.opened.size(), std::size(urls) + 2);
}

TEST_F(CoreTest, OpenUrlReturnsTheSystemsRefusalUnchanged) {
    opener_.refusal = "Operation not supported (os error 95)";
    EXPECT_EQ(err("open_url", R"({"url":"bogus:thing"})"), "Operation not supported (os error 95)");
    // The opener must have been asked: a refusal invented before reaching it would leave this list
    // empty.
    EXPECT_EQ(opener_.opened, std::vector<std::string>{"bogus:thing"});
}

TEST_F(CoreTest, OpenUrlNeedsNoDatabase) {
    services_.db = nullptr;
    EXPECT_EQ(ok("open_url", R"({"url":"https://a.example"})"), "null");
}
