#pragma once

#include "db_state.hpp"
#include "platform.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace expenses {

// What a command may reach. `db` is null only before setup has run.
struct Services {
    DbState* db = nullptr;
    SaveDialog* save_dialog = nullptr;
    UrlOpener* opener = nullptr;
};

// The one entry the page's calls go through: a command name and its argument object as JSON
// text (empty when the page sent none). Returns the result as JSON text, or the error text.
// Never throws.
std::expected<std::string, std::string> dispatch(const Services& services, std::string_view name,
                                                 std::string_view args_json);

}  // namespace expenses
