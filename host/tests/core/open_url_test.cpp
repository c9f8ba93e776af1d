// open_url hands web, mail and phone addresses on untouched, refuses every other text, and
// passes the system's answer back untouched.

#include "fixture.hpp"

using namespace test;

TEST_F(CoreTest, OpenUrlPassesTheTextUnchangedAndAnswersNull) {
    const std::string urls[] = {
        "https://parvella.example/expenses?ref=app&x=1#top",
        "http://plain.example/",
        "HTTPS://UPPER.EXAMPLE/",
        "mailto:someone@example.com",
        "tel:+15550100",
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
    EXPECT_EQ(opener_.opened.size(), std::size(urls) + 2);
}

TEST_F(CoreTest, OpenUrlRefusesAnythingButWebMailAndPhoneAddresses) {
    // Texts the system's handler would run as a program or open as a file.
    const std::string refused[] = {
        "calc",
        "C:\\Windows\\System32\\cmd.exe",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "  https://spaced.example",
        "ms-settings:",
        "",
        "not a url at all",
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        EXPECT_EQ(err("open_url", ordered_json({{"url", url}}).dump()), "Not allowed to open url " + url);
    }
    EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(CoreTest, OpenUrlReturnsTheSystemsRefusalUnchanged) {
    opener_.refusal = "Operation not supported (os error 95)";
    EXPECT_EQ(err("open_url", R"({"url":"tel:123"})"), "Operation not supported (os error 95)");
    EXPECT_EQ(opener_.opened, std::vector<std::string>{"tel:123"});
}

TEST_F(CoreTest, OpenUrlNeedsNoDatabase) {
    services_.db = nullptr;
    EXPECT_EQ(ok("open_url", R"({"url":"https://a.example"})"), "null");
}
