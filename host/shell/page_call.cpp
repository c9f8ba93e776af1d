/*
 * Passes a page's call to the command handler, and converts calls and answers to and from their
 * text form. parse_web_call splits the text into id, head line and arguments. web_answer puts the
 * id back in front of the outcome, which ties the answer to its call.
 */
#include "page_call.hpp"

#include <nlohmann/json.hpp>

namespace shell {

std::variant<CallResult, SlowWork> route_page_call(AppHandle& app, const CommandHandler& handler, std::string_view name,
                                                   std::string_view args_json) {
    if (!handler) return CallResult(std::unexpected("Command " + std::string(name) + " not found"));
    return handler(app, name, args_json);
}

std::expected<WebCall, WebCallError> parse_web_call(std::string_view text) {
    const auto id_end = text.find('\n');
    // The break's position equals the digit count. Nineteen digits stay below 2^64 (about 1.8e19),
    // so the sum below cannot overflow.
    if (id_end == 0 || id_end == std::string_view::npos || id_end > 19)
        return std::unexpected(WebCallError{std::nullopt, "the call has no id"});
    std::uint64_t id = 0;
    for (char c : text.substr(0, id_end)) {
        if (c < '0' || c > '9') return std::unexpected(WebCallError{std::nullopt, "the call has no id"});
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }

    const auto rest = text.substr(id_end + 1);
    const auto head_end = rest.find('\n');
    // The id is known from here on, so these errors carry it and can be answered.
    const auto bad = [id](const char* why) { return std::unexpected(WebCallError{id, why}); };
    if (head_end == std::string_view::npos) return bad("the call has no head line");
    // Malformed JSON gives a discarded value instead of throwing, and is_object() is false for it.
    const auto head = nlohmann::json::parse(rest.substr(0, head_end), nullptr, /*allow_exceptions=*/false);
    if (!head.is_object()) return bad("the head line of the call is not a JSON object");
    const auto name = head.find("name");
    if (name == head.end() || !name->is_string()) return bad("the call has no name");

    WebCall call;
    call.id = id;
    call.name = name->get<std::string>();
    // Still a view: the caller's text must outlive it.
    call.args = rest.substr(head_end + 1);
    return call;
}

std::string web_answer(std::uint64_t id, const std::expected<std::string, std::string>& outcome) {
    const std::string& body = outcome ? *outcome : outcome.error();
    std::string out = std::to_string(id);
    out.reserve(out.size() + 1 + body.size());
    // For id 7, success gives "7:" and the JSON, failure "7!" and the message.
    out += outcome ? ':' : '!';
    out += body;
    return out;
}

}  // namespace shell
