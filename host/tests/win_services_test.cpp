// The Windows services below the window, against the system itself (Windows, or Wine here):
// the data folder and the link opener's refusal.

#include "os_text.hpp"
#include "services.hpp"
#include "wide.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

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
