// Saves expenses into DB_FILE through the core, one after another, until it is killed. After
// each save the core has acknowledged, it writes "ID RUN SEQ" as one line on standard output.
//   crash_saver DB_FILE RUN
#include "commands/dispatch.hpp"
#include "db/store.hpp"
#include "crash_values.hpp"
#include "db/db_state.hpp"
#include "platform/platform.hpp"

#include <nlohmann/json.hpp>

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

}  // namespace

int main(int argc, char** argv) {
    expenses::use_binary_stdio();
    if (argc != 3) {
        std::fputs("usage: crash_saver DB_FILE RUN\n", stderr);
        return 2;
    }
    const int run = std::stoi(argv[2]);
    auto conn = expenses::open_store(argv[1]);
    if (!conn) {
        say("ERR " + conn.error());
        return 1;
    }
    expenses::DbState db(std::move(*conn));
    const expenses::Services services{&db, nullptr, nullptr};

    for (int seq = 0;; ++seq) {
        const auto e = robustness::crash_expense(run, seq);
        const nlohmann::json args = {{"expense",
                                      {{"id", 0},
                                       {"expense_date", e.expense_date},
                                       {"category", e.category},
                                       {"vendor", e.vendor},
                                       {"amount", e.amount},
                                       {"payment_method", e.payment_method},
                                       {"notes", e.notes}}}};
        auto id = expenses::dispatch(services, "save_expense", args.dump());
        if (!id) {
            say("ERR " + id.error());
            return 1;
        }
        say(*id + " " + std::to_string(run) + " " + std::to_string(seq));
    }
}
