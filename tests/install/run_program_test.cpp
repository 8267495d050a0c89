// The launch of the game's launcher, with the launcher stand-in the build copies beside the test.
#include "base/text.h"
#include "install/run_program.h"
#include "tests/install/install_fixtures.h"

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
    TempFolder install(L"Valdera QX 1.0h");
    const std::wstring launcher = install.Path() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"Jogar.exe").c_str(), launcher.c_str(), FALSE));

    ASSERT_TRUE(RunProgram(launcher, install.Path()));
    const std::string record = WaitForLauncherRecord(install.Path());
    // Its command line (the path in quotation marks), then its current folder.
    EXPECT_EQ(record, Quoted(Utf8(launcher)) + "\n" + Utf8(install.Path()) + "\n");
    // Give the launcher time to end before its folder goes.
    std::this_thread::sleep_for(200ms);
}

TEST(RunProgram, ReportsAMissingProgram) {
    TempFolder install(L"Valdera vazio");
    EXPECT_FALSE(RunProgram(install.Path() + L"\\Jogar.exe", install.Path()));
    EXPECT_FALSE(RunProgram(L"", install.Path()));
}

} // namespace
