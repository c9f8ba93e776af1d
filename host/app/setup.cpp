#include "setup.hpp"

#include "backup.hpp"
#include "connection.hpp"
#include "corrupt_recovery.hpp"
#include "db_state.hpp"
#include "platform.hpp"

#include <memory>
#include <utility>

namespace expenses::app {

namespace {

std::expected<Connection, std::string> open_database(const std::string& path) {
    auto conn = Connection::open(path);
    if (!conn) return std::unexpected(conn.error());
    if (auto init = init_db(*conn); !init) return std::unexpected(init.error());
    return conn;
}

}  // namespace

std::expected<void, std::string> setup_app(shell::AppHandle& app, RestorePrompt* prompt) {
    auto dir = app.app_data_dir();
    if (!dir) return std::unexpected(dir.error());

    if (auto made = create_folders(*dir); !made) return std::unexpected(made.error());

    const std::string db_file = join_path(*dir, "expenses.db");
    auto conn = open_database(db_file);
    if (!conn) {
        // The failed connection is closed by now, so the file may be renamed.
        auto recovered =
            recover_damaged_database(db_file, backups_folder(*dir), conn.error(), prompt, local_time_now());
        if (!recovered) return std::unexpected(recovered.error());
        conn = open_database(db_file);
        if (!conn) return std::unexpected(conn.error());
    }

    app.manage(std::make_shared<DbState>(std::move(*conn)));
    return {};
}

}  // namespace expenses::app
