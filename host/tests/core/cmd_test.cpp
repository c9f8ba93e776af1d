// expenses-cmd as a process: exit status, one JSON line on stdout, the bare error text on stderr.

#include "fixture.hpp"

#include "os_text.hpp"

#ifdef _WIN32
#include "platform/win/wide.hpp"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace test;

namespace {

// What one finished run of the program left behind. `run_cmd` puts the program's name before the
// arguments, chooses the standard input and hands both to `run_process`, which sends the two
// outputs to files and waits for the end; then `run_cmd` reads the files into `out` and `err` and
// removes them. With files instead of pipes the child cannot block on a full pipe while nobody
// reads.
struct Run {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};

// What the runner finds on its standard input: the null device, these bytes, or nothing open.
struct Input {
    // The default makes `{}` mean the null device, so a run that is given no input finds an end of
    // file at once and does not wait for the terminal.
    enum Kind { Null, Bytes, Closed } kind = Null;
    // Written to a file and used only for `Bytes`; the other two kinds ignore it.
    std::string bytes;
};

#ifdef _WIN32
HANDLE inheritable_file(const std::string& path, DWORD access, DWORD disposition) {
    // The TRUE makes the handle inheritable. Without it the child would not get the handle, even
    // though `CreateProcessW` is asked to pass handles on.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(expenses::win::widen(path).value().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// `in_path` names the file read as standard input; none for no handle at all.
int run_process(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path,
                const std::optional<std::string>& in_path) {
    // Kept in a string that can be changed, since `CreateProcessW` may write into the command line
    // it is given.
    std::wstring line = test::command_line(argv);
    const HANDLE out = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE in = in_path ? inheritable_file(*in_path, GENERIC_READ, OPEN_EXISTING) : nullptr;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without this flag Windows ignores the three handles set below.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const std::wstring exe = expenses::win::widen(argv[0]).value();
    int status = -1;
    // The program is named separately from the command line, so Windows does not have to work out
    // from a text with spaces where its name ends. The TRUE lets the child inherit the handles
    // opened above.
    if (::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(pi.hProcess, &code)) status = static_cast<int>(code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    } else {
        // Records the failure without leaving the function, so the file handles are still closed
        // below and the caller gets -1.
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << ::GetLastError();
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (in) ::CloseHandle(in);
    return status;
}
#else
// `in_path` names the file read as standard input; none for a closed one.
int run_process(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path,
                const std::optional<std::string>& in_path) {
    // `execv` takes pointers to char that are not const, hence the copy. `argv` points into these
    // strings, so they must not be changed or moved once the loop has run.
    std::vector<std::string> argv_s = args;
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    // `execv` finds the end of the list by this null pointer.
    argv.push_back(nullptr);

    const pid_t pid = fork();
    // The child's part. The argument list was built before the fork, so what is left here is plain
    // system calls up to `execv`.
    if (pid == 0) {
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        if (in_path) {
            dup2(open(in_path->c_str(), O_RDONLY), 0);
        } else {
            // Done after the output files are open: `open` takes the lowest free number, so with 0
            // closed earlier the file for standard output would have become the standard input.
            close(0);
        }
        execv(argv[0], argv.data());
        // Reached only when `execv` failed; the test then sees status 127. `_exit` leaves out the
        // exit handlers and buffered output that the child copied from the test process.
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}
#endif

// The three file names are fixed, so two runs must not share a folder at the same time; one after
// the other is fine. `program` is replaced where a copy of the runner in another folder is to be
// started.
Run run_cmd(const TempDir& dir, const std::vector<std::string>& args, const Input& input = {},
            const std::string& program = EXPENSES_CMD) {
    const std::string out_path = dir.file("cmd.out"), err_path = dir.file("cmd.err"), in_path = dir.file("cmd.in");
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // Stays empty for `Closed`, which is how `run_process` learns that there is to be no standard
    // input.
    std::optional<std::string> in;
#ifdef _WIN32
    if (input.kind == Input::Null) in = "NUL";
#else
    if (input.kind == Input::Null) in = "/dev/null";
#endif
    if (input.kind == Input::Bytes) {
        write_file(in_path, input.bytes);
        in = in_path;
    }
    Run r;
    r.status = run_process(argv, out_path, err_path, in);
    // The file exists only after a run with `Bytes`; removing one that is not there is no error.
    std::filesystem::remove(fs_path(in_path));
    // A file that cannot be read counts as empty output.
    r.out = read_file(out_path).value_or("");
    r.err = read_file(err_path).value_or("");
    std::filesystem::remove(fs_path(out_path));
    std::filesystem::remove(fs_path(err_path));
    return r;
}

// The error text alone, allowing the one line end a terminal wants.
std::string bare(std::string s) {
    // Takes off one line end and no more, so a second one still fails the comparison with the
    // expected text.
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Where the runner's viewer writes the paths it is handed; empty: nowhere (it refuses).
void set_viewed_log(const std::string& log) {
#ifdef _WIN32
    ::_putenv_s("EXPENSES_CMD_VIEWED_LOG", log.c_str());
#else
    // Removes the variable instead of leaving it empty, as `_putenv_s` does on Windows for an
    // empty value. The child inherits the test's environment, so this must be called before
    // `run_cmd`, and again with an empty name afterwards, or later tests would find a viewer as
    // well.
    if (log.empty())
        ::unsetenv("EXPENSES_CMD_VIEWED_LOG");
    else
        ::setenv("EXPENSES_CMD_VIEWED_LOG", log.c_str(), 1);
#endif
}

}  // namespace

// Each `run_cmd` is a new process on the same file, so a later step sees an earlier one's work
// only if it was stored in the database.
TEST(ExpensesCmd, SuccessPrintsOneJsonLineAndExitsZero) {
    TempDir dir;
    const std::string db = dir.file("sub.db");

    auto r = run_cmd(dir, {db, "get_business"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"name\":\"My Business\",\"email\":\"\",\"currency\":\"USD\"}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(db)) << "the file is created on first use";

    r = run_cmd(dir, {db, "save_expense",
                      R"({"expense":{"expense_date":"2024-02-03","vendor":"V","amount":12.5,"notes":"two\nlines"}})"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n");

    r = run_cmd(dir, {db, "get_expense", R"({"id":1})"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    // The first line end is also the last character: the one inside the notes must stay escaped in
    // the JSON.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    EXPECT_EQ(ordered_json::parse(r.out), ordered_json::parse(R"({"id":1,"expense_date":"2024-02-03","category":"",
        "vendor":"V","amount":12.5,"payment_method":"","notes":"two\nlines"})"));

    r = run_cmd(dir, {db, "list_expenses"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ordered_json::parse(r.out).size(), 1u);
    // Without its line end, so that the list can be set into the larger answer expected below.
    const std::string list = r.out.substr(0, r.out.size() - 1);

    // Nothing outlives one run, so the changes since any version are the whole list, unversioned.
    r = run_cmd(dir, {db, "list_expenses_changes", R"({"since":"a-run-before.3"})"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"version\":null,\"full\":" + list + "}\n");

    // There is no expense 5: deleting one that does not exist succeeds and prints null.
    r = run_cmd(dir, {db, "delete_expense", R"({"id":5})"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "null\n");
}

TEST(ExpensesCmd, CommandFailurePrintsTheTextOnStderrAndExitsOne) {
    TempDir dir;
    const std::string db = dir.file("e.db");
    const std::string no_argument =
        "invalid args `id` for command `get_expense`: command get_expense missing required key id";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{db, "get_expense", R"({"id":99})"}, "Query returned no rows"},
        {{db, "nope"}, "Command nope not found"},
        {{db, "get_expense"}, no_argument},
        // "-" with nothing on standard input is no argument, not the JSON text "-".
        {{db, "get_expense", "-"}, no_argument},
        {{db, "save_expense", R"({"expense":{"amount":0}})"}, "Enter an amount greater than 0"},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run_cmd(dir, args);
        // A failure leaves standard output empty, so the error text cannot be taken for a result.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(bare(r.err), text);
    }
}

TEST(ExpensesCmd, UsageErrorsExitTwo) {
    TempDir dir;
    const std::string db = dir.file("u.db");
    // Each case breaks one rule: no database, no command, an option without its path, `--save-as`
    // given twice, or one argument too many. `--open` may be repeated, so that case fails because
    // its second use has no path.
    const std::vector<std::string> cases[] = {
        {},
        {db},
        {"--save-as"},
        {"--save-as", dir.file("o.csv")},
        {"--save-as", dir.file("o.csv"), db},
        {"--save-as", dir.file("o.csv"), "--save-as", dir.file("o.csv"), db, "export_csv"},
        {"--open"},
        {"--open", dir.file("i.csv"), "--open"},
        {db, "get_expense", R"({"id":1})", "surplus"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run_cmd(dir, args);
        // Status 2 is kept apart from 1, which a command that ran and failed gives.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

TEST(ExpensesCmd, ExportAnswersTheDialogWithSaveAsOrCancels) {
    TempDir dir;
    const std::string db = dir.file("x.db");
    ASSERT_EQ(run_cmd(dir, {db, "save_expense", R"({"expense":{"expense_date":"2024-01-01","amount":3}})"}).status, 0);

    // Without `--save-as` the dialog counts as cancelled, which is a success with the result null
    // and not an error.
    auto r = run_cmd(dir, {db, "export_csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "null\n");

    const std::string out = dir.file("out.csv");
    r = run_cmd(dir, {"--save-as", out, db, "export_csv"});
    EXPECT_EQ(r.status, 0);
    // The path comes back as a JSON string, so on Windows its backslashes are doubled; building
    // the expected text with `dump` allows for that.
    EXPECT_EQ(r.out, ordered_json(out).dump() + "\n");
    EXPECT_EQ(read_file(out), std::string(kHeader) + "2024-01-01,,,3,,\r\n");

    // The folder does not exist and is not created; the system's own error text is expected, with
    // code 3 on Windows and 2 elsewhere.
    r = run_cmd(dir, {"--save-as", dir.file("missing/out.csv"), db, "export_csv"});
    EXPECT_EQ(r.status, 1);
#ifdef _WIN32
    EXPECT_EQ(bare(r.err), os_text(3, "The system cannot find the path specified."));
#else
    EXPECT_EQ(bare(r.err), os_text(2, "No such file or directory"));
#endif
}

TEST(ExpensesCmd, BundleAnswersTheDialogWithSaveAsOrCancels) {
    TempDir dir;
    const std::string db = dir.file("x.db");
    ASSERT_EQ(run_cmd(dir, {db, "save_expense", R"({"expense":{"expense_date":"2024-01-01","amount":3}})"}).status, 0);

    auto r = run_cmd(dir, {db, "export_bundle"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "null\n");

    const std::string out = dir.file("für den Steuerberater.zip");
    r = run_cmd(dir, {"--save-as", out, db, "export_bundle"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ordered_json(out).dump() + "\n");
    // A ZIP: its signature, and the export's text inside, stored or deflated.
    const auto zip = read_file(out).value_or("");
    // The four bytes with which a ZIP archive's first entry begins. Entry names are not
    // compressed, so the search below finds expenses.csv even when the content is deflated.
    EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
    EXPECT_NE(zip.find("expenses.csv"), std::string::npos);
}

TEST(ExpensesCmd, OpenedReceiptGoesToTheViewerAndItsFileGoesWhenTheRunEnds) {
    TempDir dir;
    const std::string db = dir.file("x.db");
    ASSERT_EQ(run_cmd(dir, {db, "save_expense", R"({"expense":{"amount":3}})"}).status, 0);
    // Inserted with SQL to get a file name without an ending: the viewer is expected to be handed
    // scan.pdf, with the ending supplied from the media type.
    RawDb(db).exec("INSERT INTO receipts (expense_id, file_name, media_type, size, sha256, data) "
                   "VALUES (1, 'scan', 'application/pdf', 4, 'x', X'25504446')");
    const std::string log = dir.file("viewed.log");
    set_viewed_log(log);
    auto r = run_cmd(dir, {db, "open_receipt", R"({"id":1})"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string path = ordered_json::parse(r.out).get<std::string>();
    // The log holds the path once and nothing else, so the viewer was called a single time with
    // the path the command returned.
    EXPECT_EQ(read_file(log), path + "\n");
    EXPECT_EQ(fs_path(path).filename(), fs_path("scan.pdf"));
    // The run is over: its temporary folder is gone with the file.
    EXPECT_FALSE(std::filesystem::exists(fs_path(path).parent_path().parent_path()));

    r = run_cmd(dir, {db, "open_receipt", R"({"id":2})"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bare(r.err), "There is no receipt with id 2");
    set_viewed_log("");
}

TEST(ExpensesCmd, AboutAndTheNoticesHandedToTheViewer) {
    TempDir dir;
    const std::string db = dir.file("a.db");
    auto r = run_cmd(dir, {db, "about"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The version is spelled out here, so this line changes along with the program's version.
    EXPECT_EQ(bare(r.out), R"({"name":"Parvella Expenses","version":"0.1.0"})");

    const std::string log = dir.file("viewed.log");
    set_viewed_log(log);
    r = run_cmd(dir, {db, "open_notices"});
    // Cleared before the checks, so that the second `open_notices` below runs without a viewer and
    // is refused.
    set_viewed_log("");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bare(r.out), "null");
    const std::string path = bare(read_file(log).value_or(""));
    EXPECT_EQ(fs_path(path).filename(), fs_path("third-party-notices.txt"));
    // The run is over: the notices went with its temporary folder.
    EXPECT_FALSE(std::filesystem::exists(fs_path(path).parent_path()));

    r = run_cmd(dir, {db, "open_notices"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bare(r.err), "expenses-cmd does not open files");
}

TEST(ExpensesCmd, PreviewAnswersTheOpenDialogWithOpenOrCancels) {
    TempDir dir;
    const std::string db = dir.file("i.db");
    const std::string csv = dir.file("Kontoauszug ä.csv");
    write_file(csv, "Datum;Empfänger;Betrag\n02.01.2024;Bäckerei;-3,20\n");

    auto r = run_cmd(dir, {db, "preview_import"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "null\n");

    // Either order of the two answers.
    for (const auto& args : {std::vector<std::string>{"--open", csv, db, "preview_import"},
                             std::vector<std::string>{"--save-as", dir.file("o.csv"), "--open", csv, db,
                                                      "preview_import"}}) {
        r = run_cmd(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(ordered_json::parse(r.out)["rows"][0]["expense"]["vendor"], "Bäckerei");
    }

    // Each run is a program of its own: there is no earlier file to read again.
    r = run_cmd(dir, {"--open", csv, db, "preview_import", R"({"again":true})"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bare(r.err), "No file has been chosen to import yet.");

    r = run_cmd(dir, {db, "import_expenses", R"({"expenses":[{"vendor":"B","amount":3.2}]})"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
}

// The receipts' open dialog answered by --open: a file from any folder, with a name in any script,
// kept under its own name; without --open the dialog is cancelled.
TEST(ExpensesCmd, AddReceiptTakesTheFileNamedByOpen) {
    TempDir dir;
    const std::string db = dir.file("r.db");
    const std::string pdf = dir.file("Beleg März.pdf");
    write_file(pdf, "%PDF-1.4\n%%EOF\n");
    auto r = run_cmd(dir, {db, "save_expense", R"({"expense":{"amount":4}})"});
    ASSERT_EQ(r.status, 0) << r.err;

    r = run_cmd(dir, {db, "add_receipt", R"({"expense_id":1})"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "null\n");

    r = run_cmd(dir, {"--open", pdf, db, "add_receipt", R"({"expense_id":1})"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto receipt = ordered_json::parse(r.out);
    EXPECT_EQ(receipt["file_name"], "Beleg März.pdf");
    EXPECT_EQ(receipt["media_type"], "application/pdf");
    // 9 bytes for the first line and 6 for the second, line ends included: the file is kept byte
    // for byte.
    EXPECT_EQ(receipt["size"], 15);

    r = run_cmd(dir, {db, "list_receipts", R"({"expense_id":1})"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The list must hold exactly the object that `add_receipt` returned.
    EXPECT_EQ(ordered_json::parse(r.out), ordered_json::array({receipt}));

    r = run_cmd(dir, {"--open", pdf, db, "add_receipt", R"({"expense_id":2})"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bare(r.err), "Cannot attach the receipt: there is no expense with id 2");
}

// scan_receipt's open dialog answered by --open; it needs no expense and stores nothing.
TEST(ExpensesCmd, ScanReceiptReadsTheFileNamedByOpen) {
    TempDir dir;
    const std::string db = dir.file("s.db");
    const std::string xml = dir.file("Rechnung März.xml");
    write_file(xml,
               "<Invoice><IssueDate>2024-05-06</IssueDate><DocumentCurrencyCode>EUR</DocumentCurrencyCode>"
               "<LegalMonetaryTotal><TaxInclusiveAmount>12.34</TaxInclusiveAmount></LegalMonetaryTotal></Invoice>");
    auto r = run_cmd(dir, {db, "scan_receipt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "null\n");
    r = run_cmd(dir, {"--open", xml, db, "scan_receipt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares the text up to the "text" member, which pins the order of the members too. The
    // invoice names no seller and no tax, so `vendor` is null and `tax` empty, both with
    // confidence 0.
    EXPECT_EQ(r.out.substr(0, r.out.find(",\"text\"")),
              R"({"fields":{"expense_date":"2024-05-06","amount":12.34,"vendor":null,"currency":"EUR","tax":[]},)"
              R"("confidence":{"expense_date":1,"amount":1,"vendor":0,"currency":1,"tax":0},"source":"e-invoice")");
    const std::string text = dir.file("notes.txt");
    write_file(text, "hello");
    r = run_cmd(dir, {"--open", text, db, "scan_receipt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bare(r.err), "notes.txt is not a receipt image, PDF or e-invoice");
    // A picture is read with the language data where the program's edition keeps it (on Windows
    // the tessdata folder beside the runner).
    r = run_cmd(dir, {"--open", std::string(EXPENSES_SCAN_PICTURES) + "/corner-deli.png", db, "scan_receipt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto picture = ordered_json::parse(r.out);
    EXPECT_EQ(picture["source"], "ocr");
    EXPECT_EQ(picture["fields"]["amount"], 9) << picture["text"];
    r = run_cmd(dir, {db, "list_expenses"});
    // Still empty after the scans: reading a document saves no expense.
    EXPECT_EQ(r.out, "[]\n");
}

#ifdef _WIN32
// A copy of the runner in a folder whose name the ANSI code page cannot spell (as a user's own
// folder may be) still reads the language data beside it: Tesseract alone opens files by such names.
TEST(ExpensesCmd, TheLanguageDataIsReadBesideTheProgramInAFolderOfAnyName) {
    TempDir dir;
    namespace fs = std::filesystem;
    const fs::path built = fs::path(EXPENSES_CMD).parent_path();
    const fs::path folder = fs_path(dir.file("Ελένη"));
    fs::create_directories(folder / "tessdata");
    fs::copy_file(EXPENSES_CMD, folder / "expenses-cmd.exe");
    // Windows looks for a program's libraries in its own folder, so the copy needs those that lie
    // beside the original in order to start.
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().extension() == ".dll") fs::copy_file(entry.path(), folder / entry.path().filename());
    fs::copy_file(built / "tessdata" / "eng.traineddata", folder / "tessdata" / "eng.traineddata");
    const auto r = run_cmd(
        dir, {"--open", std::string(EXPENSES_SCAN_PICTURES) + "/corner-deli.png", dir.file("s.db"), "scan_receipt"}, {},
        dir.file("Ελένη/expenses-cmd.exe"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto scanned = ordered_json::parse(r.out);
    EXPECT_EQ(scanned["source"], "ocr");
    EXPECT_EQ(scanned["fields"]["amount"], 9) << scanned["text"];
}
#endif

// add_drafts' open dialog for several files picks one file per --open, in their order.
TEST(ExpensesCmd, EachOpenPicksOneMoreFileForADialogOfSeveral) {
    TempDir dir;
    const std::string db = dir.file("d.db");
    const std::string a = dir.file("a.pdf"), b = dir.file("b.pdf");
    write_file(a, "%PDF-1.4\n%%EOF\n");
    // One line end more than a.pdf, so the two files differ in content and not just in name.
    write_file(b, "%PDF-1.4\n%%EOF\n\n");
    auto r = run_cmd(dir, {"--open", a, "--open", b, db, "add_drafts"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto added = ordered_json::parse(r.out);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]["file_name"], "a.pdf");
    EXPECT_EQ(added[1]["file_name"], "b.pdf");
    r = run_cmd(dir, {db, "add_drafts"});
    EXPECT_EQ(r.out, "null\n") << "no --open: cancelled";
    // A dialog for one file takes the first.
    r = run_cmd(dir, {"--open", a, "--open", b, db, "scan_receipt"});
    // The status is left open here; what counts is that no error mentions the second file.
    EXPECT_EQ(r.err.find("b.pdf"), std::string::npos) << r.err;
}

// The runner opens the file as the program does: a deleted expense's receipts are held for its
// undo only until the next start, so the next run lets go of them.
TEST(ExpensesCmd, ANewRunLetsGoOfTheReceiptsHeldForAnUndo) {
    TempDir dir;
    const std::string db = dir.file("held.db");
    const std::string pdf = dir.file("a.pdf");
    write_file(pdf, "%PDF-1.4\n%%EOF\n");
    ASSERT_EQ(run_cmd(dir, {db, "save_expense", R"({"expense":{"amount":4}})"}).status, 0);
    ASSERT_EQ(run_cmd(dir, {"--open", pdf, db, "add_receipt", R"({"expense_id":1})"}).status, 0);
    const auto r = run_cmd(dir, {db, "delete_expense", R"({"id":1})"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Read straight from the file, because another run of the program would already clear the
    // table.
    EXPECT_EQ(RawDb(db).integer("SELECT count(*) FROM deleted_receipts"), 1);

    // A command that has nothing to do with receipts: it is the start of the run that lets them
    // go.
    ASSERT_EQ(run_cmd(dir, {db, "list_expenses"}).status, 0);
    EXPECT_EQ(RawDb(db).integer("SELECT count(*) FROM deleted_receipts"), 0);
}

// Arguments and paths in any script reach the core as UTF-8 and come back out as they went in
// (Windows hands a program its arguments in UTF-16).
TEST(ExpensesCmd, UnicodeArgumentsAndPaths) {
    TempDir dir;
    std::filesystem::create_directory(fs_path(dir.file("données 日本")));
    const std::string db = dir.file("données 日本/ü €.db");
    // The emoji needs two UTF-16 units, and the quotes and the backslash have to survive the
    // quoting of a Windows command line.
    const std::string vendor = "Café 日本 \U0001F600 \"quoted\" back\\slash";
    auto r = run_cmd(dir, {db, "save_expense", ordered_json{{"expense", {{"amount", 2}, {"vendor", vendor}, {"expense_date", "2024-05-06"}}}}.dump()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_cmd(dir, {db, "get_expense", R"({"id":1})"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ordered_json::parse(r.out)["vendor"], vendor);
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "the line ends as written";

    const std::string out = dir.file("données 日本/€ export.csv");
    r = run_cmd(dir, {"--save-as", out, db, "export_csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ordered_json::parse(r.out), ordered_json(out));
    // In the CSV the field is put in quotes and each quote inside it is doubled; the backslash
    // stays as it is.
    EXPECT_EQ(read_file(out), std::string(kHeader) + "2024-05-06,,\"Café 日本 \U0001F600 \"\"quoted\"\" back\\slash\",2,,\r\n");
}

// The backup commands as a process: each run opens the file afresh, as separate program starts do.
TEST(ExpensesCmd, BackupCreateListRestore) {
    TempDir dir;
    const std::string db = dir.file("expenses.db");
    ASSERT_EQ(run_cmd(dir, {db, "save_expense", R"({"expense":{"expense_date":"2024-01-01","vendor":"A","amount":3}})"})
                  .status,
              0);

    auto r = run_cmd(dir, {db, "create_backup"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ordered_json name = ordered_json::parse(r.out);
    ASSERT_TRUE(name.is_string());
    EXPECT_TRUE(exists(dir.file("backups/" + name.get<std::string>())));

    r = run_cmd(dir, {db, "list_backups"});
    ASSERT_EQ(r.status, 0) << r.err;
    ordered_json listed = ordered_json::parse(r.out);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], name);
    EXPECT_EQ(listed[0]["expenses"], 1);

    ASSERT_EQ(run_cmd(dir, {db, "save_expense", R"({"expense":{"expense_date":"2024-01-02","vendor":"B","amount":4}})"})
                  .status,
              0);
    r = run_cmd(dir, {db, "restore_backup", ordered_json{{"name", name}}.dump()});
    ASSERT_EQ(r.status, 0) << r.err;
    const ordered_json done = ordered_json::parse(r.out);
    EXPECT_EQ(done["restored"]["name"], name);
    // The state before the restore, expenses A and B, is kept as a backup of its own, so a restore
    // can itself be undone.
    EXPECT_EQ(done["previous"]["expenses"], 2);

    r = run_cmd(dir, {db, "list_expenses"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ordered_json rows = ordered_json::parse(r.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["vendor"], "A");

    r = run_cmd(dir, {db, "list_backups"});
    ASSERT_EQ(r.status, 0) << r.err;
    listed = ordered_json::parse(r.out);
    ASSERT_FALSE(listed.empty());
    // The backup made by the restore comes first in the list, ahead of the older one.
    EXPECT_EQ(listed[0]["name"], done["previous"]["name"]);
    EXPECT_EQ(listed[0]["expenses"], 2);

    r = run_cmd(dir, {db, "restore_backup", R"({"name":"expenses-2021-01-01-000000.db"})"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bare(r.err), "no backup named expenses-2021-01-01-000000.db");
}

// "-" for ARGS_JSON reads the argument from standard input, all of it: far more than a command
// line holds (128 KiB on Linux), byte for byte.
TEST(ExpensesCmd, DashReadsTheArgumentFromStandardInput) {
    TempDir dir;
    const std::string db = dir.file("s.db");
    std::string note;
    // Grows to at least 1 MiB (1,048,576 bytes). The lines are numbered, so a piece lost, repeated
    // or out of place changes the text that is compared at the end.
    for (int line = 0; note.size() < (1u << 20); ++line) note += "Zeile " + std::to_string(line) + " für 5 € \"x\"\n";
    const std::string saved = ordered_json{{"expense", {{"amount", 2}, {"vendor", "V"}, {"notes", note}}}}.dump();
    ASSERT_GT(saved.size(), 1u << 20);
    auto r = run_cmd(dir, {db, "save_expense", "-"}, {Input::Bytes, saved});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    // Line ends around the JSON are accepted, as a text file or a shell may add them.
    r = run_cmd(dir, {db, "get_expense", "-"}, {Input::Bytes, "\r\n{\"id\":1}\r\n"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ordered_json::parse(r.out)["notes"], note);

}

TEST(ExpensesCmd, AnUnreadableStandardInputFailsWithTheSystemsText) {
    TempDir dir;
    const std::string db = dir.file("u.db");
    // `get_business` would succeed on a new file, so the failure can only come from reading the
    // argument.
    const auto r = run_cmd(dir, {db, "get_business", "-"}, {Input::Closed, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
#ifdef _WIN32
    EXPECT_EQ(bare(r.err), "cannot read ARGS_JSON from standard input: " + os_text(6, "The handle is invalid."));
#else
    EXPECT_EQ(bare(r.err), "cannot read ARGS_JSON from standard input: " + os_text(9, "Bad file descriptor"));
#endif
    EXPECT_FALSE(exists(db)) << "nothing is opened before the argument is read";
}
