#include "setup.hpp"

#include "connection.hpp"
#include "db_state.hpp"
#include "platform.hpp"

#include <memory>
#include <utility>

namespace expenses::app {

std::expected<void, std::string> setup_app(shell::AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return std::unexpected(dir.error());

    if (auto made = create_folders(*dir); !made) return std::unexpected(made.error());

    auto conn = Connection::open(join_path(*dir, "expenses.db"));
    if (!conn) return std::unexpected(conn.error());
    if (auto init = init_db(*conn); !init) return std::unexpected(init.error());

    app.manage(std::make_shared<DbState>(std::move(*conn)));
    return {};
}

}  // namespace expenses::app
