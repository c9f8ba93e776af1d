// Backs DB_FILE up into FOLDER in small steps, one backup a day from day FIRST_DAY (counted from
// 1 January 2020), pruning after each, until it is killed. After each backup it writes
// "made NAME", after each pruning "pruned N", as one line on standard output.
//   backup_maker DB_FILE FOLDER FIRST_DAY
#include "backup/backup.hpp"
#include "db/connection.hpp"
#include "db/db_state.hpp"
#include "platform/platform.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void say(const std::string& line) {
    // One write per line: a pipe write this small is atomic, so a kill never leaves half a line.
    const std::string text = line + "\n";
#ifdef _WIN32
    const auto size = static_cast<unsigned>(text.size());  // _write takes an unsigned count
#else
    const auto size = text.size();
#endif
    if (::write(STDOUT_FILENO, text.data(), size) != static_cast<ssize_t>(text.size())) _exit(3);
}

expenses::LocalTime noon_of_day(int day) {
    using namespace std::chrono;
    const year_month_day d{sys_days(2020y / January / 1) + days(day)};
    return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
            static_cast<int>(static_cast<unsigned>(d.day())), 12, 0, 0};
}

}  // namespace

int main(int argc, char** argv) {
    expenses::use_binary_stdio();
    if (argc != 4) {
        std::fputs("usage: backup_maker DB_FILE FOLDER FIRST_DAY\n", stderr);
        return 2;
    }
    const std::string folder = argv[2];
    const int first_day = std::stoi(argv[3]);
    auto conn = expenses::Connection::open(argv[1]);
    if (!conn) {
        say("ERR " + conn.error());
        return 1;
    }
    expenses::DbState db(std::move(*conn));
    expenses::BackupOptions options;
    options.pages_per_step = 4;  // many steps: a kill lands inside the copy more often than not
    for (int day = first_day;; ++day) {
        auto made = expenses::create_backup(db, folder, noon_of_day(day), options);
        if (!made) {
            say("ERR " + made.error());
            return 1;
        }
        say("made " + made->name);
        auto pruned = expenses::prune_backups(folder);
        if (!pruned) {
            say("ERR " + pruned.error());
            return 1;
        }
        say("pruned " + std::to_string(pruned->size()));
    }
}
