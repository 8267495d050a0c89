// What the tests of the install steps share: files written as bytes, and a look at what an installation
// leaves behind (the desktop shortcut, the launcher stand-in's record). Their private folders are
// testsupport::TemporaryFolder.
#pragma once

#include "base/win32_owners.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace installtest {

// The folder of the running test program, with its trailing backslash: the build puts the launcher
// stand-in Jogar.exe there.
std::wstring ExeFolder();

void WriteFile(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);

// The shell link object needs COM on this thread as a single-threaded apartment.
class ShellTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

private:
    inline static std::optional<ComSession> com_;
};

// The current user's desktop folder, as the shell names it.
std::wstring DesktopFolder();
// Where the installer puts its shortcut on that desktop.
std::wstring ExpectedDesktopShortcut();

struct ShortcutContent {
    std::wstring target;
    std::wstring workingFolder;
};
// Reads a shortcut file back through the shell link object (COM needed on this thread).
ShortcutContent ReadShortcut(const std::wstring& path);

// The record the launcher stand-in writes beside itself when it runs ("Jogar-ran.txt": its command
// line, then its current folder, a line each), waited for since the launcher runs on its own; empty
// when it never came.
std::string WaitForLauncherRecord(const std::wstring& installFolder);

} // namespace installtest
