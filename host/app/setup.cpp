#include "setup.hpp"

#include "backup/backup.hpp"
#include "backup/corrupt_recovery.hpp"
#include "db/db_state.hpp"
#include "db/store.hpp"
#include "platform/platform.hpp"
#include "receipt_route.hpp"

#include <memory>
#include <utility>

namespace expenses::app {

std::expected<void, std::string> setup_app(shell::AppHandle& app, RestorePrompt* prompt) {
    auto dir = app.app_data_dir();
    if (!dir) return std::unexpected(dir.error());

    if (auto made = create_folders(*dir); !made) return std::unexpected(made.error());

    const std::string db_file = join_path(*dir, "expenses.db");
    auto conn = open_store(db_file);
    if (!conn) {
        // The failed connection is closed by now, so the file may be renamed.
        auto recovered =
            recover_damaged_database(db_file, backups_folder(*dir), conn.error(), prompt, local_time_now());
        if (!recovered) return std::unexpected(recovered.error());
        conn = open_store(db_file);
        if (!conn) return std::unexpected(conn.error());
    }

    auto db = std::make_shared<DbState>(std::move(*conn));
    // Before the page can ask for one: the form shows receipts by URL.
    app.route(std::string(kReceiptPrefix), [db](std::string_view path) { return serve_receipt(*db, path); });
    app.route(std::string(kDraftPrefix), [db](std::string_view path) { return serve_draft(*db, path); });
    app.manage(std::move(db));
    return {};
}

}  // namespace expenses::app
