#pragma once

// One call from the page, whatever carried it: its routing to the link opener or the command
// table, and the text form it takes over a channel of plain strings (WebView2's web messages).

#include "shell.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The call of the link opener's page-side interface (`window.__PARVELLA__.opener.openUrl`),
// which carries its address as the call's url, not as arguments. The page itself opens its
// link through the open_url command instead.
inline constexpr std::string_view kOpenLinkCall = "open_link";

// Runs one call: open_link opens its url when the grant admits the url's scheme; every other
// name goes to the command table. The result is JSON text, the error plain text.
std::expected<std::string, std::string> route_page_call(AppHandle& app, const CommandHandler& handler,
                                                        std::string_view name, std::string_view args_json,
                                                        const std::optional<std::string>& url);

// A call as text: the call id in decimal digits, a line break, one line of JSON
// {"name":"...","url":"..."} (url only for open_link), a line break, then the arguments' JSON
// text (empty when there are none). The id comes first so that a call whose head line is
// damaged can still be answered.
struct WebCall {
    std::uint64_t id = 0;
    std::string name;
    std::optional<std::string> url;
    std::string_view args;  // into the text that was parsed
};

struct WebCallError {
    std::optional<std::uint64_t> id;  // none: there is no call to answer
    std::string message;
};

std::expected<WebCall, WebCallError> parse_web_call(std::string_view text);

// The answer as text: "<id>:" and the result's JSON text, or "<id>!" and the error text.
std::string web_answer(std::uint64_t id, const std::expected<std::string, std::string>& outcome);

}  // namespace shell
