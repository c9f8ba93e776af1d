#pragma once

// One call from the page, whatever carried it: its routing to the command table, and the text
// form it takes over a channel of plain strings (WebView2's web messages).

#include "shell.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Begins one call through the command table, links included (open_url): its answer (JSON text,
// or the error's plain text), or its slow part.
std::variant<CallResult, SlowWork> route_page_call(AppHandle& app, const CommandHandler& handler, std::string_view name,
                                                   std::string_view args_json);

// A call as text: the call id in decimal digits, a line break, one line of JSON {"name":"..."}
// (other keys are ignored), a line break, then the arguments' JSON text (empty when there are
// none). The id comes first so that a call whose head line is damaged can still be answered.
struct WebCall {
    std::uint64_t id = 0;
    std::string name;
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
