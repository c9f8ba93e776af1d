// A page call between the bridge script and the host: its text form over WebView2's string
// messages, and where it is routed (the opener's own operation or the command table).
#include "fixture.hpp"
#include "page_call.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using shell::parse_web_call;
using shell::web_answer;

// The message is the id in decimal, a line break, a JSON head line with its own line break, then
// the arguments. These are compared as text, so parsing and rewriting them would fail here.
TEST(WebCall, ReadsIdNameUrlAndTheArgumentsUntouched) {
    struct Case {
        const char* what;
        std::string text;
        std::uint64_t id;
        std::string name;
        std::optional<std::string> url;
        std::string args;
    };
    // In the line break case only the break that closes the head is consumed; the two after it are
    // the arguments. The NUL travels as a six-character JSON escape and becomes a real byte only
    // in the name, so the expected name is built with a length of 3; without it the string would
    // end at "a".
    const Case cases[] = {
        {"no arguments", "7\n{\"name\":\"list_expenses\"}\n", 7, "list_expenses", std::nullopt, ""},
        {"arguments kept as sent, key order and spacing included",
         "4503599627370495\n{\"name\":\"save_expense\"}\n{\"expense\":{\"vendor\":\"a\\nb\",\"amount\":1e+2}}",
         4503599627370495u, "save_expense", std::nullopt, "{\"expense\":{\"vendor\":\"a\\nb\",\"amount\":1e+2}}"},
        {"line breaks inside the arguments", "1\n{\"name\":\"x\"}\n\n\n", 1, "x", std::nullopt, "\n\n"},
        {"the opener's url", "0\n{\"name\":\"open_link\",\"url\":\"mailto:a@b.example\"}\n", 0, "open_link",
         "mailto:a@b.example", ""},
        {"a name with escapes, other planes and U+2028", "2\n{\"name\":\"Caf\\u00e9 \xF0\x9F\x98\x80 \\\" \xE2\x80\xA8\"}\n",
         2, "Caf\xC3\xA9 \xF0\x9F\x98\x80 \" \xE2\x80\xA8", std::nullopt, ""},
        {"a NUL inside the name", std::string("3\n{\"name\":\"a\\u0000b\"}\n"), 3, std::string("a\0b", 3), std::nullopt, ""},
        {"a url that is not text is no url", "5\n{\"name\":\"n\",\"url\":5}\n", 5, "n", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto call = parse_web_call(c.text);
        // The streamed text is evaluated only on failure, so error() is never called on a result
        // that holds a value.
        ASSERT_TRUE(call.has_value()) << c.what << ": " << call.error().message;
        EXPECT_EQ(call->id, c.id) << c.what;
        EXPECT_EQ(call->name, c.name) << c.what;
        EXPECT_EQ(call->url, c.url) << c.what;
        EXPECT_EQ(call->args, c.args) << c.what;
    }
}

// The error keeps the id if it was readable, so that an answer can be addressed.
TEST(WebCall, DamagedCallsAreAnsweredWhenTheirIdCanBeRead) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::uint64_t> id;
        std::string message;
    };
    // An id counts only when a line break follows it, so a bare 12 has none. The 20-digit id would
    // still fit in 64 bits (the limit is 18446744073709551615), so it is refused for its length,
    // not for overflow. The head needs its closing line break even when no arguments follow. A
    // lone surrogate spoils the whole head line, not just the name.
    const Case cases[] = {
        {"empty", "", std::nullopt, "the call has no id"},
        {"no line break", "12", std::nullopt, "the call has no id"},
        {"no id", "\n{\"name\":\"x\"}\n", std::nullopt, "the call has no id"},
        {"a signed id", "-1\n{\"name\":\"x\"}\n", std::nullopt, "the call has no id"},
        {"a fraction", "1.5\n{\"name\":\"x\"}\n", std::nullopt, "the call has no id"},
        {"too many digits", "12345678901234567890\n{\"name\":\"x\"}\n", std::nullopt, "the call has no id"},
        {"no head line", "9\n{\"name\":\"x\"}", 9, "the call has no head line"},
        {"head line not JSON", "9\n{name}\n", 9, "the head line of the call is not a JSON object"},
        {"head line an array", "9\n[\"x\"]\n", 9, "the head line of the call is not a JSON object"},
        {"a lone surrogate", "9\n{\"name\":\"\\ud800\"}\n", 9, "the head line of the call is not a JSON object"},
        {"no name", "9\n{\"url\":\"https://x.example/\"}\n", 9, "the call has no name"},
        {"a name that is not text", "9\n{\"name\":null}\n", 9, "the call has no name"},
    };
    for (const auto& c : cases) {
        auto call = parse_web_call(c.text);
        ASSERT_FALSE(call.has_value()) << c.what;
        EXPECT_EQ(call.error().id, c.id) << c.what;
        EXPECT_EQ(call.error().message, c.message) << c.what;
    }
}

// The character after the id tells the outcomes apart: a colon for a result, an exclamation mark
// for an error. The id is digits only, so the first other character decides, whatever text
// follows.
TEST(WebCall, AnswersCarryTheIdAndTheExactText) {
    EXPECT_EQ(web_answer(7, std::string("{\"b\":1,\"a\":[2.5e-7]}")), "7:{\"b\":1,\"a\":[2.5e-7]}");
    EXPECT_EQ(web_answer(4503599627370495u, std::string("null")), "4503599627370495:null");
    EXPECT_EQ(web_answer(0, std::unexpected(std::string("Query returned no rows"))), "0!Query returned no rows");
    // An error that looks like JSON, or is empty, is still an error.
    EXPECT_EQ(web_answer(3, std::unexpected(std::string("{\"x\":1}"))), "3!{\"x\":1}");
    EXPECT_EQ(web_answer(3, std::unexpected(std::string())), "3!");
    const std::string big(3 << 20, 'x');
    EXPECT_EQ(web_answer(12, "\"" + big + "\""), "12:\"" + big + "\"");
}

struct TestServices final : shell::PlatformServices {
    // The desktop entry points at this object's own members, so the object must stay where it was
    // built. They are declared further down but already constructed when this body runs.
    explicit TestServices(bool with_opener) { desktop = {&dialog, with_opener ? &opener : nullptr}; }
    std::expected<std::string, std::string> data_dir(const std::string&) const override {
        return std::string("/nowhere");
    }

    test::FakeSaveDialog dialog;
    test::FakeOpener opener;
};

shell::Context granted_context() {
    shell::Context ctx;
    // Schemes are listed in lower case, yet MAILTO: has to pass below, so the match must ignore
    // case.
    ctx.grant.open_url_schemes = {"mailto", "tel", "http", "https"};
    return ctx;
}

class App final : public shell::AppHandle {
public:
    explicit App(bool with_opener) : App(new TestServices(with_opener)) {}

    test::FakeOpener& opener_;

private:
    // The raw pointer serves twice: the base takes ownership first, then opener_ is bound to a
    // member of the same object. That reference is valid only while the base keeps the services
    // alive.
    explicit App(TestServices* services)
        : AppHandle(granted_context(), std::unique_ptr<shell::PlatformServices>(services)), opener_(services->opener) {}
};

TEST(PageCallRouting, CommandsGoToTheTableAndTheOpenerOnlyForGrantedSchemes) {
    std::vector<std::string> seen;
    // Answers [1] where a successful open answers null, so the result alone shows which side took
    // the call.
    const shell::CommandHandler table = [&seen](shell::AppHandle&, std::string_view name, std::string_view args)
        -> std::expected<std::string, std::string> {
        seen.push_back(std::string(name) + " " + std::string(args));
        return std::string("[1]");
    };
    struct Case {
        const char* what;
        bool opener;
        std::string name;
        std::optional<std::string> url;
        std::expected<std::string, std::string> want;
        std::vector<std::string> opened;
    };
    using std::unexpected;
    const Case cases[] = {
        {"a command", true, "get_business", std::nullopt, "[1]", {}},
        {"https", true, "open_link", "https://example.org/a b", "null", {"https://example.org/a b"}},
        {"upper-case mailto", true, "open_link", "MAILTO:a@b.example", "null", {"MAILTO:a@b.example"}},
        {"tel", true, "open_link", "tel:+15550100", "null", {"tel:+15550100"}},
        {"file", true, "open_link", "file:///etc/passwd", unexpected("Not allowed to open url file:///etc/passwd"), {}},
        {"javascript", true, "open_link", "javascript:alert(1)", unexpected("Not allowed to open url javascript:alert(1)"),
         {}},
        {"no url", true, "open_link", std::nullopt, unexpected("Command open_link not found"), {}},
        {"a url on another call opens nothing", true, "open_path", "/tmp", "[1]", {}},
        {"no opener registered", false, "open_link", "https://example.org/", unexpected("Command open_link not found"), {}},
    };
    for (const auto& c : cases) {
        // A new App starts with no opened urls, while seen is shared by the cases and must be
        // cleared.
        App app(c.opener);
        seen.clear();
        EXPECT_EQ(shell::route_page_call(app, table, c.name, "{\"k\":1}", c.url), c.want) << c.what;
        EXPECT_EQ(app.opener_.opened, c.opened) << c.what;
        // The opener's call must not reach the table even when it is refused or no opener exists.
        // Other calls arrive there once with their arguments unchanged, as in get_business
        // {"k":1}.
        EXPECT_EQ(seen, c.name == shell::kOpenLinkCall ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.name + " {\"k\":1}"})
            << c.what;
    }

    using Outcome = std::expected<std::string, std::string>;
    App refused(true);
    refused.opener_.refusal = "No application is registered as handling this file (os error 1155)";
    const Outcome refusal = unexpected(*refused.opener_.refusal);
    EXPECT_EQ(shell::route_page_call(refused, table, shell::kOpenLinkCall, "", std::string("https://x.example/")), refusal);

    // With a null table a command is answered as not found; the empty handler must not be called.
    App bare(false);
    const Outcome missing = unexpected(std::string("Command list_expenses not found"));
    EXPECT_EQ(shell::route_page_call(bare, nullptr, "list_expenses", "", std::nullopt), missing);
}

}  // namespace
