// expenses-cmd: runs one command through the same core the window uses, against a file of the
// user's choosing. For benchmarks and for reproducing a problem on a copy of someone's data.
#include "commands/dispatch.hpp"
#include "commands/imports.hpp"
#include "commands/receipt_files.hpp"
#include "db/connection.hpp"
#include "db/db_state.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: expenses-cmd [--save-as PATH] [--open PATH] DB_FILE COMMAND [ARGS_JSON | -]\n";

// The save dialog answered from the command line: the given path, or cancelled.
class FixedSaveDialog final : public expenses::SaveDialog {
public:
    explicit FixedSaveDialog(std::optional<std::string> path) : path_(std::move(path)) {}
    std::optional<std::string> choose_save_path(const std::string&, const expenses::SaveFileType&) override {
        return path_;
    }

private:
    std::optional<std::string> path_;
};

// The open dialog answered from the command line: the given path, or cancelled.
class FixedOpenDialog final : public expenses::OpenDialog {
public:
    explicit FixedOpenDialog(std::optional<std::string> path) : path_(std::move(path)) {}
    std::optional<std::string> choose_open_path(expenses::OpenKind) override { return path_; }

private:
    std::optional<std::string> path_;
};

// There is no desktop session to hand links to from here.
class NoUrlOpener final : public expenses::UrlOpener {
public:
    std::expected<void, std::string> open_url(const std::string&) override {
        return std::unexpected(std::string("expenses-cmd does not open links"));
    }
};

// Nothing to show a file on: the path goes to the file named by EXPENSES_CMD_VIEWED_LOG (one line
// per file), so a test sees what would have been opened.
class RecordingViewer final : public expenses::FileViewer {
public:
    std::expected<void, std::string> open(const std::string& path) override {
        const char* log = std::getenv("EXPENSES_CMD_VIEWED_LOG");
        if (!log || !*log) return std::unexpected(std::string("expenses-cmd does not open files"));
        std::FILE* out = std::fopen(log, "ab");
        if (!out) return std::unexpected(expenses::os_error_text(errno));
        std::fwrite(path.data(), 1, path.size(), out);
        std::fputc('\n', out);
        if (std::fclose(out) != 0) return std::unexpected(expenses::os_error_text(errno));
        return {};
    }
};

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
    // Each dialog's answer, in either order, each at most once.
    std::optional<std::string> save_as, open;
    while (i < argc && (argv[i] == "--save-as" || argv[i] == "--open")) {
        std::optional<std::string>& answer = argv[i] == "--save-as" ? save_as : open;
        if (answer || i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        answer = argv[i + 1];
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

    auto conn = expenses::Connection::open(db_file);
    if (!conn) {
        write_line(stderr, conn.error());
        return 1;
    }
    if (auto init = expenses::init_db(*conn); !init) {
        write_line(stderr, init.error());
        return 1;
    }
    expenses::DbState db(std::move(*conn));
    FixedSaveDialog save_dialog(save_as);
    FixedOpenDialog open_dialog(open);
    NoUrlOpener opener;
    RecordingViewer viewer;
    // One command per run: a preview's file is remembered only for the run itself.
    expenses::ImportSource import_source;
    // A receipt opened here is written for the run only: its folder goes when the run ends.
    expenses::ViewedReceipts viewed_receipts;

    const expenses::Services services{
        .db = &db,
        .desktop = {.save_dialog = &save_dialog, .opener = &opener, .open_dialog = &open_dialog, .viewer = &viewer},
        .import_source = &import_source,
        .viewed_receipts = &viewed_receipts,
    };
    auto result = expenses::dispatch(services, command, args);
    if (!result) {
        write_line(stderr, result.error());
        return 1;
    }
    write_line(stdout, *result);
    return 0;
}
