// A page call between the bridge script and the host: its text form over WebView2's string
// messages, and its route to the command table, links included.
#include "commands/dispatch.hpp"
#include "fixture.hpp"
#include "page_call.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using shell::parse_web_call;
using shell::web_answer;

// A call is the id, a line break, a JSON head line, a second line break, and then the arguments up
// to the end. Only the first two breaks separate: "1\n{\"name\":\"x\"}\n\n\n" leaves "\n\n" as
// arguments.
TEST(WebCall, ReadsIdNameUrlAndTheArgumentsUntouched) {
    struct Case {
        const char* what;
        std::string text;
        std::uint64_t id;
        std::string name;
        std::string args;
    };
    // The arguments are compared as text, so parsing and writing them again would fail here: 1e+2
    // must not turn into 100. The id 4503599627370495 does not fit in 32 bits. The expected name
    // holding a NUL is built with its length, as a plain literal would end at "a".
    const Case cases[] = {
        {"no arguments", "7\n{\"name\":\"list_expenses\"}\n", 7, "list_expenses", ""},
        {"arguments kept as sent, key order and spacing included",
         "4503599627370495\n{\"name\":\"save_expense\"}\n{\"expense\":{\"vendor\":\"a\\nb\",\"amount\":1e+2}}",
         4503599627370495u, "save_expense", "{\"expense\":{\"vendor\":\"a\\nb\",\"amount\":1e+2}}"},
        {"line breaks inside the arguments", "1\n{\"name\":\"x\"}\n\n\n", 1, "x", "\n\n"},
        {"other keys of the head line are no arguments", "0\n{\"name\":\"open_url\",\"url\":\"mailto:a@b.example\"}\n",
         0, "open_url", ""},
        {"a name with escapes, other planes and U+2028",
         "2\n{\"name\":\"Caf\\u00e9 \xF0\x9F\x98\x80 \\\" \xE2\x80\xA8\"}\n", 2,
         "Caf\xC3\xA9 \xF0\x9F\x98\x80 \" \xE2\x80\xA8", ""},
        {"a NUL inside the name", std::string("3\n{\"name\":\"a\\u0000b\"}\n"), 3, std::string("a\0b", 3), ""},
    };
    for (const auto& c : cases) {
        auto call = parse_web_call(c.text);
        ASSERT_TRUE(call.has_value()) << c.what << ": " << call.error().message;
        EXPECT_EQ(call->id, c.id) << c.what;
        EXPECT_EQ(call->name, c.name) << c.what;
        EXPECT_EQ(call->args, c.args) << c.what;
    }
}

// Reading goes in order: id, head line, name. A fault in the id leaves no id to answer to; any
// later fault still carries the id, 9 in these rows, so the page's waiting call can be told what
// went wrong.
TEST(WebCall, DamagedCallsAreAnsweredWhenTheirIdCanBeRead) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::uint64_t> id;
        std::string message;
    };
    // The 20-digit id would still fit in 64 bits, so it is refused for its length rather than for
    // overflowing. A head line without its closing line break counts as missing, even when its
    // JSON is complete.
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

// The character after the id tells the outcome, a colon for a result and an exclamation mark for
// an error. What follows is passed on as it is, so the reader must go by that character and never
// by how the text looks.
TEST(WebCall, AnswersCarryTheIdAndTheExactText) {
    EXPECT_EQ(web_answer(7, std::string("{\"b\":1,\"a\":[2.5e-7]}")), "7:{\"b\":1,\"a\":[2.5e-7]}");
    EXPECT_EQ(web_answer(4503599627370495u, std::string("null")), "4503599627370495:null");
    EXPECT_EQ(web_answer(0, std::unexpected(std::string("Query returned no rows"))), "0!Query returned no rows");
    // An error that looks like JSON, or is empty, is still an error.
    EXPECT_EQ(web_answer(3, std::unexpected(std::string("{\"x\":1}"))), "3!{\"x\":1}");
    EXPECT_EQ(web_answer(3, std::unexpected(std::string())), "3!");
    // 3 << 20 is 3145728 characters, enough to show that a large result is neither cut nor split.
    const std::string big(3 << 20, 'x');
    EXPECT_EQ(web_answer(12, "\"" + big + "\""), "12:\"" + big + "\"");
}

struct TestServices final : shell::PlatformServices {
    // The desktop entry points at this object's own members, so the object must stay where it was
    // built. Without an opener the second pointer is null.
    explicit TestServices(bool with_opener) { desktop = {&dialog, with_opener ? &opener : nullptr}; }
    std::expected<std::string, std::string> data_dir(const std::string&) const override {
        return std::string("/nowhere");
    }

    test::FakeSaveDialog dialog;
    test::FakeOpener opener;
};

// An app whose opener the tests can inspect. The public constructor builds the services on the
// heap and passes the raw pointer to the private one, which needs it twice: for the owner and for
// the reference.
class App final : public shell::AppHandle {
public:
    explicit App(bool with_opener) : App(new TestServices(with_opener)) {}

    // Refers into the services held by the base class, so it is valid only while this app lives.
    test::FakeOpener& opener_;

private:
    // The base is initialized first and takes over ownership; the raw pointer still names the same
    // object afterwards, so binding the reference to it is fine.
    explicit App(TestServices* services)
        : AppHandle(shell::Context{}, std::unique_ptr<shell::PlatformServices>(services)), opener_(services->opener) {}
};

using Outcome = std::expected<std::string, std::string>;

// The answer of a call that has no slow part.
Outcome routed(shell::AppHandle& app, const shell::CommandHandler& table, std::string_view name,
               std::string_view args) {
    // The result is a variant, and a call finished at once holds an Outcome. For the other
    // alternative get_if gives null, and the test is marked as failed.
    auto begun = shell::route_page_call(app, table, name, args);
    if (auto* answer = std::get_if<Outcome>(&begun)) return *answer;
    // ADD_FAILURE records the failure and carries on, which a function returning a value needs,
    // since the ASSERT macros only work where nothing is returned.
    ADD_FAILURE() << name << " came back as a slow call";
    return std::unexpected(std::string("slow"));
}

TEST(PageCallRouting, EveryCallGoesToTheTableAsSent) {
    std::vector<std::string> seen;
    // Stands in for the command table: it notes name and arguments and gives the same result for
    // every call, so the test sees exactly what was forwarded.
    const shell::CommandHandler table = [&seen](shell::AppHandle&, std::string_view name,
                                                std::string_view args) -> Outcome {
        seen.push_back(std::string(name) + " " + std::string(args));
        return std::string("[1]");
    };
    App app(true);
    EXPECT_EQ(routed(app, table, "get_business", "{\"k\":1}"), "[1]");
    EXPECT_EQ(routed(app, table, "open_url", "{\"url\":\"https://example.org/\"}"), "[1]");
    EXPECT_EQ(seen,
              (std::vector<std::string>{"get_business {\"k\":1}", "open_url {\"url\":\"https://example.org/\"}"}));
    // open_url is the one command the shell could be tempted to handle by itself; an empty list
    // shows it reached the table only.
    EXPECT_TRUE(app.opener_.opened.empty()) << "the shell opened a link itself";

    App bare(false);
    // With no table at all the call still gets an answer, an error that names the command.
    EXPECT_EQ(routed(bare, nullptr, "list_expenses", ""),
              Outcome(std::unexpected(std::string("Command list_expenses not found"))));
}

// Links go the one way the page has, the open_url command, with the opener the shell holds
// (none unless it was registered): only web, mail and phone addresses are opened.
TEST(PageCallRouting, LinksOpenThroughTheOpenUrlCommandForWebMailAndPhoneOnly) {
    const shell::CommandHandler table = [](shell::AppHandle& app, std::string_view name, std::string_view args) {
        // The database is null because open_url works with the desktop part alone.
        return expenses::begin_call(expenses::Services{nullptr, app.desktop()}, name, args);
    };
    struct Case {
        const char* what;
        bool opener;
        std::string args;
        Outcome want;
        std::vector<std::string> opened;
    };
    using std::unexpected;
    const std::string not_allowed = "Not allowed to open url ";
    const std::string no_url = "invalid args `url` for command `open_url`: command open_url missing required key url";
    const std::string no_opener = "no handler is available to open links";
    // Allowed addresses reach the opener unchanged, with the space in "a b" and the capitals of
    // "MAILTO" kept. Refused ones open nothing and are named in the error. The javascript row
    // needs the longer raw string delimiter because its text itself contains a closing parenthesis
    // followed by a quote.
    const Case cases[] = {
        {"https", true, R"({"url":"https://example.org/a b"})", "null", {"https://example.org/a b"}},
        {"upper-case mailto", true, R"({"url":"MAILTO:a@b.example"})", "null", {"MAILTO:a@b.example"}},
        {"tel", true, R"({"url":"tel:+15550100"})", "null", {"tel:+15550100"}},
        {"file", true, R"({"url":"file:///etc/passwd"})", unexpected(not_allowed + "file:///etc/passwd"), {}},
        {"javascript", true, R"x({"url":"javascript:alert(1)"})x", unexpected(not_allowed + "javascript:alert(1)"), {}},
        {"no url", true, "", unexpected(no_url), {}},
        {"no opener registered", false, R"({"url":"https://example.org/"})", unexpected(no_opener), {}},
    };
    for (const auto& c : cases) {
        // A new app for each row starts with an empty list of opened links.
        App app(c.opener);
        EXPECT_EQ(routed(app, table, "open_url", c.args), c.want) << c.what;
        EXPECT_EQ(app.opener_.opened, c.opened) << c.what;
    }

    App refused(true);
    // A link of an allowed kind can still be turned down by the system, and that text must reach
    // the page word for word.
    refused.opener_.refusal = "No application is registered as handling this file (os error 1155)";
    EXPECT_EQ(routed(refused, table, "open_url", R"({"url":"https://x.example/"})"),
              Outcome(unexpected(*refused.opener_.refusal)));
}

}  // namespace
