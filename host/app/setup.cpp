#include "setup.hpp"

#include "connection.hpp"
#include "db_state.hpp"
#include "file_write.hpp"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace expenses::app {

std::expected<void, std::string> setup_app(shell::AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return std::unexpected(dir.error());

    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // create_directories reports an existing non-folder as success on some libstdc++ versions;
    // the database open below would then fail with a less telling text.
    if (!ec && !std::filesystem::is_directory(*dir, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return std::unexpected(os_error_text(ec.value()));

    auto conn = Connection::open((std::filesystem::path(*dir) / "expenses.db").string());
    if (!conn) return std::unexpected(conn.error());
    if (auto init = init_db(*conn); !init) return std::unexpected(init.error());

    app.manage(std::make_shared<DbState>(std::move(*conn)));
    return {};
}

}  // namespace expenses::app
