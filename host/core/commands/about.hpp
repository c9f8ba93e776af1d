#pragma once

// What the About dialog shows: the program's name and version, and the notices of the
// libraries it is built with, opened in the system's viewer.

#include "commands/dispatch.hpp"
#include "platform/desktop.hpp"

#include <string_view>

namespace expenses {

class ViewedReceipts;

inline constexpr std::string_view kProductName = "Parvella Expenses";
inline constexpr std::string_view kNoticesFileName = "third-party-notices.txt";

// The third-party notices as shipped beside the program, built in at build time
// (host/app/third-party-notices.txt, by host/tools/embed.cpp).
std::string_view third_party_notices();

// The handlers, named as their commands.
namespace commands {

// {"name", "version"}.
CommandResult about();
// Writes the notices to the file kNoticesFileName in `viewed`'s folder and hands it to `viewer`;
// answers null.
CommandResult open_notices(FileViewer* viewer, ViewedReceipts* viewed);

}  // namespace commands

}  // namespace expenses
