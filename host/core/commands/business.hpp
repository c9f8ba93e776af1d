#pragma once

// The business's name, e-mail and currency: the one row of the business table.

#include "args.hpp"
#include "commands.hpp"
#include "db_state.hpp"

namespace expenses {

CommandResult get_business(DbState& db);
CommandResult save_business(DbState& db, const BusinessInput& in);

}  // namespace expenses
