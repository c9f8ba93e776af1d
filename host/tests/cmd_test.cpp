// expenses-cmd as a process: exit status, one JSON line on stdout, the bare error text on stderr.

#include "fixture.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace test;

namespace {

// Starts the command-line program as a child process, collects its exit status and both output
// streams, and checks them against what a calling script would see. Each test makes its own
// temporary folder and passes a database path inside it, so state carries over between runs within
// a test but not between tests. The exit statuses kept apart are 0 for success, 1 for a command
// that failed and 2 for a wrong command line.
struct Run {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};

// Blocks until the child has ended. Output goes to files rather than pipes, so a long output
// cannot stall the child while the parent waits. The two file names are fixed per folder, so runs
// sharing a folder must follow one another.
Run run_cmd(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string out_path = dir.file("cmd.out"), err_path = dir.file("cmd.err");
    std::vector<std::string> argv_s = {EXPENSES_CMD};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv_s, which must therefore stay unchanged until
    // execv; the closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int n = open("/dev/null", O_RDONLY);
        dup2(o, 1);
        dup2(e, 2);
        // Standard input is empty, so a program that tried to read it would get end of file
        // instead of hanging the test.
        dup2(n, 0);
        execv(argv[0], argv.data());
        // Reached only when execv fails. 127 matches no status expected here, and _exit leaves
        // without flushing the test program's own buffers a second time.
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Run r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = read_file(out_path).value_or("");
    r.err = read_file(err_path).value_or("");
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

// The error text alone, allowing the one line end a terminal wants.
std::string bare(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace

TEST(ExpensesCmd, SuccessPrintsOneJsonLineAndExitsZero) {
    TempDir dir;
    const std::string db = dir.file("sub.db");

    auto r = run_cmd(dir, {db, "get_business"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"name\":\"My Business\",\"email\":\"\",\"currency\":\"USD\"}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(db)) << "the file is created on first use";

    // In the raw string, \n is the two-character JSON escape, so the stored note has a line break
    // while the argument has none.
    r = run_cmd(dir, {db, "save_expense",
                      R"({"expense":{"expense_date":"2024-02-03","vendor":"V","amount":12.5,"notes":"two\nlines"}})"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n");

    r = run_cmd(dir, {db, "get_expense", R"({"id":1})"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    // The first line break must also be the last character, which proves that the break inside the
    // notes was printed escaped.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    EXPECT_EQ(ordered_json::parse(r.out), ordered_json::parse(R"({"id":1,"expense_date":"2024-02-03","category":"",
        "vendor":"V","amount":12.5,"payment_method":"","notes":"two\nlines"})"));

    r = run_cmd(dir, {db, "list_expenses"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ordered_json::parse(r.out).size(), 1u);

    // Only id 1 exists, so deleting an id with no row is a success that answers null.
    r = run_cmd(dir, {db, "delete_expense", R"({"id":5})"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "null\n");
}

TEST(ExpensesCmd, CommandFailurePrintsTheTextOnStderrAndExitsOne) {
    TempDir dir;
    const std::string db = dir.file("e.db");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{db, "get_expense", R"({"id":99})"}, "Query returned no rows"},
        {{db, "nope"}, "Command nope not found"},
        {{db, "get_expense"}, "invalid args `id` for command `get_expense`: command get_expense missing required key id"},
        {{db, "save_expense", R"({"expense":{"amount":0}})"}, "Enter an amount greater than 0"},
    };
    for (const auto& [args, text] : cases) {
        // Safe to index because each row has at least a database path and a command name.
        SCOPED_TRACE(args[1]);
        const auto r = run_cmd(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(bare(r.err), text);
    }
}

TEST(ExpensesCmd, UsageErrorsExitTwo) {
    TempDir dir;
    const std::string db = dir.file("u.db");
    const std::vector<std::string> cases[] = {
        {},
        {db},
        {"--save-as"},
        {"--save-as", dir.file("o.csv")},
        {"--save-as", dir.file("o.csv"), db},
        {db, "get_expense", R"({"id":1})", "surplus"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run_cmd(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

TEST(ExpensesCmd, ExportAnswersTheDialogWithSaveAsOrCancels) {
    TempDir dir;
    const std::string db = dir.file("x.db");
    ASSERT_EQ(run_cmd(dir, {db, "save_expense", R"({"expense":{"expense_date":"2024-01-01","amount":3}})"}).status, 0);

    // Without --save-as the export counts as cancelled: null and status 0, not an error.
    auto r = run_cmd(dir, {db, "export_csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "null\n");

    const std::string out = dir.file("out.csv");
    r = run_cmd(dir, {"--save-as", out, db, "export_csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ordered_json(out).dump() + "\n");
    // The amount 3 is written without decimals, empty fields stay empty between their commas, and
    // the row ends in CRLF.
    EXPECT_EQ(read_file(out), std::string(kHeader) + "2024-01-01,,,3,,\r\n");

    // The folder "missing" was never made, so the write fails and the system's error text reaches
    // stderr.
    r = run_cmd(dir, {"--save-as", dir.file("missing/out.csv"), db, "export_csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bare(r.err), "No such file or directory (os error 2)");
}
