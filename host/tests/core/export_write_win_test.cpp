// export_csv writing on Windows: the system's texts with Windows' numbers, and a refused write
// never damaging what was there nor leaving a temporary file.

#include "fixture.hpp"
#include "os_text.hpp"
#include "platform/win/wide.hpp"

#include <windows.h>

#include <filesystem>
#include <functional>

using namespace test;
namespace fs = std::filesystem;

namespace {

// Calling value() on the result means a path that cannot be converted throws and fails the test
// here, instead of passing an empty name on to Windows.
std::wstring wide(const std::string& path) { return expenses::win::widen(path).value(); }

// An open handle that shares nothing, as a spreadsheet holding the file would.
class HeldOpen {
public:
    // Share mode 0 refuses every later open of the file, even for reading, while this handle
    // lives. OPEN_EXISTING creates nothing, so the file must be written first.
    explicit HeldOpen(const std::string& path)
        : h_(::CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(h_, INVALID_HANDLE_VALUE) << ::GetLastError();
    }
    ~HeldOpen() { ::CloseHandle(h_); }
    // A copy would close the same handle a second time.
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    HANDLE h_;
};

}  // namespace

TEST_F(CoreTest, RefusedWritesGiveTheSystemTextAndLeaveEverythingAsItWas) {
    save({{"amount", 1}});
    struct Case {
        const char* what;
        std::string target;
        std::function<void()> prepare;
        int code;
        const char* windows_words;
    };
    // The cases share one folder and are prepared one at a time in the loop, so files made for
    // earlier cases are still there during later ones.
    const Case cases[] = {
        {"missing folder", dir_.file("missing/out.csv"), [] {}, 3, "The system cannot find the path specified."},
        {"a folder", dir_.file("taken.csv"),
         [&] {
             // The folder gets a file inside, so a write that cleared the folder out of its way
             // would show in the check after the loop.
             fs::create_directory(fs_path(dir_.file("taken.csv")));
             write_file(dir_.file("taken.csv/inside"), "keep");
         },
         5, "Access is denied."},
        {"a read-only file", dir_.file("ro.csv"),
         [&] {
             write_file(dir_.file("ro.csv"), "old");
             ::SetFileAttributesW(wide(dir_.file("ro.csv")).c_str(), FILE_ATTRIBUTE_READONLY);
         },
         5, "Access is denied."},
        {"a name Windows refuses", dir_.file("a|b.csv"), [] {}, 123,
         "The filename, directory name, or volume label syntax is incorrect."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Taken after prepare(), so what the case itself creates counts as already there and only
        // what the export adds or removes makes a difference.
        const auto before = dir_.entries();
        const auto old = read_file(c.target);
        dialog_.answer = c.target;
        EXPECT_EQ(err("export_csv"), os_text(c.code, c.windows_words));
        EXPECT_EQ(read_file(c.target), old);
        EXPECT_EQ(dir_.entries(), before) << "no temporary file left";
    }
    EXPECT_EQ(read_file(dir_.file("taken.csv/inside")), "keep");
    ::SetFileAttributesW(wide(dir_.file("ro.csv")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CoreTest, AFileInUseIsLeftAsItWas) {
    save({{"amount", 1}});
    const std::string out = dir_.file("open.csv");
    write_file(out, "the user's own file");
    const auto before = dir_.entries();
    dialog_.answer = out;
    // Declared outside the block because the handle must be closed before the file is read back:
    // while it is held, that read would be refused too.
    std::string error;
    {
        HeldOpen held(out);
        error = err("export_csv");
    }
    // Windows refuses to rename over a file another program holds without sharing deletion.
    EXPECT_EQ(error, os_text(5, "Access is denied."));
    EXPECT_EQ(read_file(out), "the user's own file");
    EXPECT_EQ(dir_.entries(), before);
}

TEST_F(CoreTest, ExportReplacesAFileAtAUnicodePathWhole) {
    save({{"amount", 1}, {"expense_date", "2024-01-01"}});
    fs::create_directory(fs_path(dir_.file("Ордер 注文")));
    // The emoji lies beyond the 16-bit range, so its UTF-16 form is a surrogate pair.
    const std::string out = dir_.file("Ордер 注文") + "\\€ \U0001F600.csv";
    // Far longer than the one-row export, so an overwrite that kept the old tail would fail the
    // comparison below.
    write_file(out, std::string(10000, 'x'));
    dialog_.answer = out;
    EXPECT_EQ(ok_json("export_csv"), ordered_json(out));
    EXPECT_EQ(read_file(out), std::string(kHeader) + "2024-01-01,,,1,,\r\n");
    EXPECT_EQ(utf8_of(fs::directory_iterator(fs_path(dir_.file("Ордер 注文")))->path().filename()), "€ \U0001F600.csv");
}

TEST(OsErrorText, SystemWordsWithoutTheLineBreakThenTheNumber) {
    // FormatMessage ends its texts with a line break; the text the page shows does not.
    const std::string text = expenses::os_error_text(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, os_text(2, "The system cannot find the file specified."));
    // Checked apart from the expected text, so a break anywhere in the message fails, not just one
    // at its end.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}
