// The application context and the setup step, without a window.
#include "backup/backup.hpp"
#include "db/connection.hpp"
#include "context.hpp"
#include "backup/corrupt_recovery.hpp"
#include "db/db_state.hpp"
#include "setup.hpp"
#include "os_text.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <array>

namespace {

namespace fs = std::filesystem;

// Paths reach the program as UTF-8 text.
std::string utf8(const fs::path& p) {
    // u8string() yields char8_t units, so the bytes are copied one by one into a plain
    // std::string. path::string() would not do on Windows, where it converts to the narrow native
    // encoding.
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// A temporary directory that lives as long as the object. Declare it before the app that uses it:
// locals are destroyed in reverse order, so the app goes first and the folder is removed after it.
class Folder {
public:
    Folder() {
        std::random_device rd;
        // Two random draws in the name keep parallel or repeated runs out of each other's folders.
        path_ = fs::temp_directory_path() / ("app-setup-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~Folder() {
        // The error_code overload reports a failed removal instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The shell's side of setup: a data folder that is given, no desktop.
struct GivenFolder final : shell::PlatformServices {
    explicit GivenFolder(std::expected<std::string, std::string> dir) : dir_(std::move(dir)) {}
    // The identifier passed in is ignored and the given value comes back unchanged, path or error.
    // Setup therefore works directly in that folder, which is why tests that want an identifier in
    // the path append it themselves.
    std::expected<std::string, std::string> data_dir(const std::string&) const override { return dir_; }

    std::expected<std::string, std::string> dir_;
};

class FakeApp final : public shell::AppHandle {
public:
    explicit FakeApp(std::expected<std::string, std::string> dir)
        : AppHandle({}, std::make_unique<GivenFolder>(std::move(dir))) {}
};

// Runs a one-number query on a connection of its own, so it sees what was committed to the file
// rather than the app's state. Without SQLITE_OPEN_CREATE a missing file is an error, not a new
// empty database. A query that fails or has no row gives -1, which equals no count the tests
// expect.
long long count(const fs::path& db_file, const char* sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(utf8(db_file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    // The statement goes before the connection, since sqlite3_close refuses to close while a
    // statement is open. Finalizing the null left by a failed prepare does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

using expenses::app::setup_app;

TEST(SetupApp, FirstStartCreatesFoldersDatabaseAndBusinessRow) {
    Folder tmp;
    // None of these three levels exists yet, so setup has to create the parents as well as the
    // data folder itself.
    const fs::path dir = tmp.path() / "not" / "yet" / "com.parvella.expenses";
    FakeApp app(utf8(dir));
    auto done = setup_app(app);
    ASSERT_TRUE(done.has_value()) << done.error();
    ASSERT_NE(app.state<expenses::DbState>(), nullptr);
    const fs::path db = dir / "expenses.db";
    // Counting both names in one query gives 2 only when both tables are there.
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('business','expenses')"), 2);
    EXPECT_EQ(count(db, "SELECT count(*) FROM business WHERE id=1"), 1);
}

TEST(SetupApp, LaterStartKeepsWhatIsThere) {
    Folder tmp;
    const fs::path dir = tmp.path() / "com.parvella.expenses";
    {
        // The inner scope destroys the first app before the second one starts, so the second setup
        // meets the file as an ended run left it.
        FakeApp first(utf8(dir));
        ASSERT_TRUE(setup_app(first).has_value());
        auto* db = first.state<expenses::DbState>();
        auto wrote = db->with_lock([](expenses::Connection& c) -> std::expected<void, std::string> {
            // sqlite3_exec runs both statements in turn and stops at the first error, whose
            // message then reaches the assertion below through with_lock.
            if (sqlite3_exec(c.get(), "INSERT INTO expenses(amount) VALUES (5); UPDATE business SET name='Kept' WHERE id=1",
                             nullptr, nullptr, nullptr) != SQLITE_OK)
                return std::unexpected(std::string(sqlite3_errmsg(c.get())));
            return {};
        });
        ASSERT_TRUE(wrote.has_value()) << wrote.error();
    }
    FakeApp second(utf8(dir));
    ASSERT_TRUE(setup_app(second).has_value());
    EXPECT_EQ(count(dir / "expenses.db", "SELECT count(*) FROM expenses"), 1);
    EXPECT_EQ(count(dir / "expenses.db", "SELECT count(*) FROM business WHERE name='Kept'"), 1);
    // Together with the check on the name, this shows that the second setup neither added another
    // business row nor wrote over the edited one.
    EXPECT_EQ(count(dir / "expenses.db", "SELECT count(*) FROM business"), 1);
}

// Each failing step ends setup with that step's own text and registers nothing.
TEST(SetupApp, FailuresCarryTheFailingStepsText) {
    Folder tmp;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before any setup runs.
    std::ofstream(tmp.path() / "plain-file") << "x";
    const fs::path bad_db_dir = tmp.path() / "bad" / "com.parvella.expenses";
    fs::create_directories(bad_db_dir);
    // 4096 bytes of 'x' lack the header every SQLite file begins with, so the failure comes from
    // reading the content, not from opening the path.
    std::ofstream(bad_db_dir / "expenses.db") << std::string(4096, 'x');
    fs::create_directories(tmp.path() / "dir-as-db" / "expenses.db");

    struct Case {
        const char* what;
        std::expected<std::string, std::string> dir;
        std::string error;
    };
    // A blocked folder gives a different system error on each platform, 183 on Windows and 20
    // elsewhere, so those expected texts are chosen at compile time.
    const Case cases[] = {
        {"no data folder known", std::unexpected(std::string("unknown path")), "unknown path"},
#ifdef _WIN32
        {"folder under a file", utf8(tmp.path() / "plain-file" / "com.parvella.expenses"),
         test::os_text(183, "Cannot create a file when that file already exists.")},
        {"folder is a file", utf8(tmp.path() / "plain-file"),
         test::os_text(183, "Cannot create a file when that file already exists.")},
#else
        {"folder under a file", utf8(tmp.path() / "plain-file" / "com.parvella.expenses"),
         test::os_text(20, "Not a directory")},
        {"folder is a file", utf8(tmp.path() / "plain-file"), test::os_text(20, "Not a directory")},
#endif
        // No backup made yet: the hint says so and where the damaged file is.
        {"not a database", utf8(bad_db_dir),
         "file is not a database\n" + expenses::no_backup_hint(utf8(bad_db_dir / "expenses.db"))},
        {"database is a folder", utf8(tmp.path() / "dir-as-db"), "unable to open database file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an app of its own, so a state registered by one could not hide or fake
        // the result of the next.
        FakeApp app(c.dir);
        auto done = setup_app(app);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(), c.error);
        EXPECT_EQ(app.state<expenses::DbState>(), nullptr);
    }
}

// Someone to ask and a good backup: the damaged file is kept aside and setup goes on with the backup.
TEST(SetupApp, DamagedDatabaseRestoredFromItsBackupWhenChosen) {
    struct Restore final : expenses::RestorePrompt {
        // The comma expression counts the question and then answers yes.
        bool offer_restore(const std::string&, const std::string&) override { return ++asked, true; }
        int asked = 0;
    };
    Folder tmp;
    const fs::path dir = tmp.path() / "com.parvella.expenses";
    {
        FakeApp first(utf8(dir));
        ASSERT_TRUE(setup_app(first).has_value());
        auto made = first.state<expenses::DbState>()->with_lock([](expenses::Connection& c) {
            return expenses::exec_batch(c.get(), "INSERT INTO expenses(vendor) VALUES ('kept')");
        });
        ASSERT_TRUE(made.has_value());
        ASSERT_TRUE(expenses::create_backup(*first.state<expenses::DbState>(), utf8(dir / "backups"),
                                            expenses::local_time_now())
                        .has_value());
    }
    // The first app is gone by now and its backup is made, so only the live file is damaged, not
    // the copy under backups.
    std::ofstream(dir / "expenses.db", std::ios::trunc) << std::string(4096, 'x');
    Restore prompt;
    FakeApp app(utf8(dir));
    auto done = setup_app(app, &prompt);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(prompt.asked, 1);
    ASSERT_NE(app.state<expenses::DbState>(), nullptr);
    // The overwritten file no longer holds this row, so finding it shows that the backup's content
    // is in place.
    EXPECT_EQ(count(dir / "expenses.db", "SELECT count(*) FROM expenses WHERE vendor='kept'"), 1);
    // Each matching name adds 1, so the total must be exactly one file set aside.
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir))
        kept += e.path().filename().string().starts_with("expenses.db.corrupt-");
    EXPECT_EQ(kept, 1);
}

TEST(Context, WindowIdentityAndIcon) {
    auto ctx = expenses::app::build_context();
    ASSERT_TRUE(ctx.has_value()) << ctx.error();
    EXPECT_EQ(ctx->identity.identifier, "com.parvella.expenses");
    EXPECT_EQ(ctx->identity.version_text, "0.1.0");
    EXPECT_EQ(ctx->identity.description, "Parvella Expenses \u2014 desktop");
    ASSERT_EQ(ctx->windows.size(), 1u);
    const auto& w = ctx->windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Parvella Expenses");
    EXPECT_EQ(w.width, 1100);
    EXPECT_EQ(w.height, 720);
    EXPECT_EQ(w.min_width, 720);
    EXPECT_EQ(w.min_height, 480);
    EXPECT_FALSE(w.center);
    EXPECT_FALSE(w.zoom_hotkeys);
    EXPECT_EQ(ctx->assets("/")->content_type, "text/html");

    // The artwork: transparent rounded corners, blue ground, white sign through the middle.
    const auto& icon = ctx->default_icon;
    // These must hold before any pixel is read, because px below computes its offsets with a fixed
    // width of 32.
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    auto px = [&](int x, int y) {
        // Rows follow one another with four bytes per pixel, alpha last: pixel (2, 16) starts at
        // byte (16 * 32 + 2) * 4 = 2056.
        const auto* p = icon.rgba + (y * 32 + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0)[3], 0);
    EXPECT_EQ(px(31, 31)[3], 0);
    EXPECT_EQ(px(2, 16), (std::array<int, 4>{23, 104, 255, 255}));
    EXPECT_EQ(px(16, 6), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(Context, VersionMustBeThreeNumbers) {
    using expenses::app::parse_version;
    auto v = parse_version("10.2.33");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->major, 10u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 33u);
    // Beyond a wrong count of parts, this refuses a leading zero, a letter and a trailing space:
    // the whole text must match, not just its start.
    for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3 "})
        EXPECT_FALSE(parse_version(bad).has_value()) << bad;
}

}  // namespace
