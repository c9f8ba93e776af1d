#pragma once

// The business's name, e-mail and currency: the one row of the business table.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"

namespace expenses {

// The handlers, named as their commands.
namespace commands {

CommandResult get_business(DbState& db);
CommandResult save_business(DbState& db, const BusinessInput& in);

}  // namespace commands

}  // namespace expenses
