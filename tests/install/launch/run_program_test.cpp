// The launch of the game's launcher, with the launcher stand-in the build copies beside the test.
#include "base/text.h"
#include "install/launch/run_program.h"
#include "install/registration/desktop_user.h"
#include "tests/install/install_fixtures.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace installtest;
using namespace std::chrono_literals;

std::string Quoted(const std::string& text) {
    return '"' + text + '"';
}

TEST(RunProgram, StartsTheLauncherInItsFolder) {
    testsupport::TemporaryFolder install(L"Valdera QX 1.0h");
    const std::wstring launcher = install.Path().native() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"Jogar.exe").c_str(), launcher.c_str(), FALSE));

    ASSERT_TRUE(RunProgram(launcher, install.Path().native()));
    const std::string record = WaitForLauncherRecord(install.Path().native());
    // Its command line (the path in quotation marks), then its current folder.
    EXPECT_EQ(record, Quoted(Utf8(launcher)) + "\n" + Utf8(install.Path().native()) + "\n");
    // Give the launcher time to end before its folder goes.
    std::this_thread::sleep_for(200ms);
}

bool Elevated(HANDLE token) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

// Wine runs every program elevated and has no desktop shell window, so an elevated start goes through the
// unelevated twin of the process's token; Wine's CreateProcessWithTokenW then ignores the token, so that
// the launcher itself runs elevated there: what it was handed is what can be checked.
TEST(RunProgram, AnElevatedInstallerHandsTheLauncherAnUnelevatedToken) {
    if (!RunsElevated()) GTEST_SKIP() << "not elevated: the launcher gets this process's own token";
    const UniqueHandle token = DesktopUserToken();
    ASSERT_TRUE(token.Valid());
    EXPECT_FALSE(Elevated(token.Get()));
    // The folder is made for the same account that the launcher runs as.
    EXPECT_FALSE(InstallingUserSid().empty());
}

TEST(RunProgram, ReportsAMissingProgram) {
    testsupport::TemporaryFolder install(L"Valdera vazio");
    EXPECT_FALSE(RunProgram(install.Path().native() + L"\\Jogar.exe", install.Path().native()));
    EXPECT_FALSE(RunProgram(L"", install.Path().native()));
}

} // namespace
