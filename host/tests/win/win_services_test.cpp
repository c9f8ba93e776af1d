// The Windows services below the window, against the system itself (Windows, or Wine here):
// the data folder and the link opener's refusal.

#include "os_text.hpp"
#include "services.hpp"
#include "platform/win/wide.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

std::string environment(const wchar_t* name) {
    wchar_t buf[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
    return n > 0 && n < 32768 ? expenses::win::narrow(std::wstring_view(buf, n)) : std::string();
}

}  // namespace

TEST(WinDataFolder, IsTheRoamingAppDataFolderJoinedWithTheIdentifier) {
    const auto dir = shell::win::roaming_app_data_dir("com.parvella.expenses");
    ASSERT_TRUE(dir.has_value()) << dir.error();
    // The system tells every program the same folder as %APPDATA%.
    const std::string appdata = environment(L"APPDATA");
    ASSERT_FALSE(appdata.empty());
    EXPECT_EQ(*dir, appdata + "\\com.parvella.expenses");
    EXPECT_TRUE(dir->ends_with("\\AppData\\Roaming\\com.parvella.expenses")) << *dir;
}

namespace {

// Registers URL_HANDLER_PROBE as the handler of the scheme "parvella-test" for as long as it
// lives: the current user's on Windows; under Wine, whose shell reads schemes only from the
// machine's classes, there (the test's own Wine prefix).
class TestSchemeHandler {
public:
    TestSchemeHandler()
        : root_(test::under_wine() ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER),
          key_(test::under_wine() ? L"parvella-test" : L"Software\\Classes\\parvella-test") {
        // Absolute, with its drive: the handler is started from another folder.
        wchar_t full[MAX_PATH];
        const DWORD n = ::GetFullPathNameW(expenses::win::widen(URL_HANDLER_PROBE).value().c_str(), MAX_PATH, full, nullptr);
        const std::wstring exe(full, n);
        const std::wstring command = L"\"" + exe + L"\" \"%1\"";
        set(key_, L"", L"URL:parvella-test");
        set(key_, L"URL Protocol", L"");
        set(key_ + L"\\shell\\open\\command", L"", command);
    }
    ~TestSchemeHandler() { ::RegDeleteTreeW(root_, key_.c_str()); }
    TestSchemeHandler(const TestSchemeHandler&) = delete;
    TestSchemeHandler& operator=(const TestSchemeHandler&) = delete;

private:
    void set(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        HKEY h = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(root_, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(h);
    }

    HKEY root_;
    std::wstring key_;
};

// What the handler wrote, once it has (bounded: nothing after a minute).
std::optional<std::string> wait_for_file(const std::filesystem::path& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        if (std::ifstream in{path, std::ios::binary}) return std::string(std::istreambuf_iterator<char>(in), {});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace

// The text reaches the registered handler as it was given: no command line of our own, no
// program named, nothing added or checked.
TEST(WinUrlOpener, HandsTheTextUnchangedToTheSchemesHandler) {
    const TestSchemeHandler handler;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "parvella-handler-test";
    std::filesystem::create_directories(folder);
    const std::string texts[] = {
        "parvella-test:plain",
        "parvella-test:with spaces & an ampersand?x=1#top",
        "parvella-test:caf\u00e9/\u65e5\u672c",
    };
    int n = 0;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const auto out = folder / ("handled-" + std::to_string(n++));
        std::filesystem::remove(out);
        ::SetEnvironmentVariableW(L"PARVELLA_HANDLER_OUT", out.wstring().c_str());
        shell::win::ShellUrlOpener opener;
        const auto opened = opener.open_url(text);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(wait_for_file(out), text);
    }
    std::filesystem::remove_all(folder);
}

TEST(WinUrlOpener, AnAddressNothingHandlesIsRefusedWithTheSystemText) {
    shell::win::ShellUrlOpener opener;
    const auto opened = opener.open_url("parvella-no-such-scheme:nothing");
    ASSERT_FALSE(opened.has_value());
    if (test::under_wine()) {
        // Wine looks for a file of that name once no handler claims the scheme.
        EXPECT_EQ(opened.error(), "File not found. (os error 2)");
    } else {
        EXPECT_EQ(opened.error(), test::os_text(ERROR_NO_ASSOCIATION, "No application is associated with the "
                                                                      "specified file for this operation."));
    }
}
