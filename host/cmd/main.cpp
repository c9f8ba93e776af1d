// expenses-cmd: runs one command through the same core the window uses, against a file of the
// user's choosing. For benchmarks and for reproducing a problem on a copy of someone's data.
#include "commands/command_state.hpp"
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "db/store.hpp"
#include "platform/headless_desktop.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: expenses-cmd [--save-as PATH] [--open PATH]... DB_FILE COMMAND [ARGS_JSON | -]\n";

void write_line(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
}

}  // namespace

int main(int argc, char** raw_argv) {
    expenses::use_binary_stdio();
    const std::vector<std::string> argv = expenses::utf8_arguments(argc, raw_argv);
    argc = static_cast<int>(argv.size());
    int i = 1;
    // Each dialog's answer, in any order: the save dialog's at most once, the open dialog's once
    // per file it picks (a dialog for one file picks the first).
    std::optional<std::string> save_as;
    std::vector<std::string> open;
    while (i < argc && (argv[i] == "--save-as" || argv[i] == "--open")) {
        if (i + 1 >= argc || (argv[i] == "--save-as" && save_as)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        if (argv[i] == "--save-as")
            save_as = argv[i + 1];
        else
            open.push_back(argv[i + 1]);
        i += 2;
    }
    const int rest = argc - i;
    if (rest < 2 || rest > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string db_file = argv[i];
    const std::string command = argv[i + 1];
    std::string args = rest == 3 ? argv[i + 2] : "";
    // A command line holds little (128 KiB on Linux): "-" takes a large argument from stdin.
    if (args == "-") {
        auto read = expenses::read_standard_input();
        if (!read) {
            write_line(stderr, "cannot read ARGS_JSON from standard input: " + read.error());
            return 1;
        }
        args = std::move(*read);
    }

    auto conn = expenses::open_store(db_file);
    if (!conn) {
        write_line(stderr, conn.error());
        return 1;
    }
    expenses::DbState db(std::move(*conn));
    // The dialogs answered from the command line (without an answer, cancelled). There is no
    // desktop session to hand links to, and a file "opened" goes as a line to the file named
    // by EXPENSES_CMD_VIEWED_LOG, so a test sees what would have been opened.
    expenses::HeadlessDesktop desktop;
    desktop.save_dialog.answer = save_as;
    if (!open.empty()) {
        desktop.open_dialog.answer = open.front();
        desktop.open_dialog.also.assign(open.begin() + 1, open.end());
    }
    desktop.opener.refusal = "expenses-cmd does not open links";
    if (const char* log = std::getenv("EXPENSES_CMD_VIEWED_LOG"); log && *log)
        desktop.viewer.log = log;
    else
        desktop.viewer.refusal = "expenses-cmd does not open files";
    // One command per run: no list is kept between calls, and what the commands keep (a
    // preview's file, a receipt opened for viewing and its folder) lasts for the run only.
    expenses::CommandState state(/*keep_list=*/false);
    const expenses::Services services = state.services(&db, desktop.desktop());
    auto result = expenses::dispatch(services, command, args);
    if (!result) {
        write_line(stderr, result.error());
        return 1;
    }
    write_line(stdout, *result);
    return 0;
}
