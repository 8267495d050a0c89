// The shortcut on the desktop. The test runs in a Wine prefix and home of its own, so the shortcut it
// writes lands on a private desktop.
#include "base/text.h"
#include "install/registration/desktop_shortcut.h"
#include "tests/install/install_fixtures.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

namespace {

using namespace installtest;

using DesktopShortcut = ShellTest;

TEST_F(DesktopShortcut, PointsAtTheLauncherWithItsFolder) {
    testsupport::TemporaryFolder install(L"Valdera QX 1.0h Clássico");
    const std::wstring target = install.Path().native() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"Jogar.exe").c_str(), target.c_str(), FALSE));
    const std::wstring shortcut = ExpectedDesktopShortcut();
    DeleteFileW(shortcut.c_str());

    CreateDesktopShortcut(target);
    ASSERT_TRUE(FileExists(shortcut)) << Utf8(shortcut);
    ShortcutContent content = ReadShortcut(shortcut);
    EXPECT_EQ(Utf8(content.target), Utf8(target));
    EXPECT_EQ(Utf8(content.workingFolder), Utf8(install.Path().native() + L"\\"));

    // A second installation saves it again under the same name.
    testsupport::TemporaryFolder second(L"Outra pasta");
    const std::wstring secondTarget = second.Path().native() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW(target.c_str(), secondTarget.c_str(), FALSE));
    CreateDesktopShortcut(secondTarget);
    content = ReadShortcut(shortcut);
    EXPECT_EQ(Utf8(content.target), Utf8(secondTarget));
    EXPECT_EQ(Utf8(content.workingFolder), Utf8(second.Path().native() + L"\\"));

    EXPECT_TRUE(DeleteFileW(shortcut.c_str()));
}

TEST_F(DesktopShortcut, RaisesWhenTheShellLinkObjectCannotBeCreated) {
    // A thread without COM: the shell link object cannot be created there.
    HRESULT code = S_OK;
    bool raised = false;
    std::thread withoutCom([&] {
        try {
            CreateDesktopShortcut(L"C:\\Valdera QX 1.0h\\Jogar.exe");
        } catch (const EOleSysError& error) {
            raised = true;
            code = error.ErrorCode();
        }
    });
    withoutCom.join();
    EXPECT_TRUE(raised);
    EXPECT_EQ(code, CO_E_NOTINITIALIZED);
    EXPECT_FALSE(FileExists(ExpectedDesktopShortcut()));
}

} // namespace
