/*
 * Checks the install steps against real Windows services: package signatures under the built-in
 * key, the desktop shortcut and the start of the launcher. Tests that need files copy Jogar.exe
 * from the test program's folder into a TempFolder, run the step there, and read the result back
 * through the shell link object or the launcher's record file. The shortcut tests share the user's
 * real desktop, so each must leave no link behind for the next.
 */
#include "base/win32_owners.h"
#include "install/desktop_shortcut.h"
#include "install/package_signature.h"
#include "install/publisher_key.h"
#include "install/run_program.h"

#include <gtest/gtest.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The length is passed explicitly, so no terminator is counted: "Clássico" is 8 UTF-16 units and
// gives 9 bytes. Empty text gives size 0 and an empty result.
std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

// Unlike a path from GetTempPathW, the result has no trailing backslash: C:\build\tests.exe gives
// C:\build, and callers add their own separator.
std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// A fresh folder under %TEMP% whose name carries blanks and an accent, removed afterwards.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id keeps test programs running at the same time apart. Within one process,
        // two live folders need different names, or the second would delete the first.
        path_ = std::wstring(temp) + name + L" " + std::to_wstring(GetCurrentProcessId());
        // Clears what an earlier run with the same process id may have left; otherwise
        // CreateDirectoryW would fail on the existing folder.
        RemoveTree(path_);
        EXPECT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
    }
    ~TempFolder() { RemoveTree(path_); }
    const std::wstring& Path() const { return path_; }

private:
    // Works depth first, because RemoveDirectoryW takes only empty folders. A folder that does not
    // exist passes through without effect, which the constructor relies on. Failures are not
    // reported.
    static void RemoveTree(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring child = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(child);
                } else {
                    // DeleteFileW refuses read-only files, so the attribute is cleared first.
                    SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(search, &found));
            // An open search keeps a handle on the folder, so it is closed before the folder is
            // removed.
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring path_;
};

// ---- The publisher's key the program was built with ------------------------------------------------

TEST(PublisherKey, TheBuildsOwnSamplePackagesCarryItsSignature) {
#ifndef VALDERA_SAMPLES_SIGNED
    // Returns from the test at once, so nothing below runs in such a build.
    GTEST_SKIP() << "the build was given a publisher key: its sample packages are unsigned";
#endif
    for (const wchar_t* name : {L"Cliente.zip", L"Cliente2.zip", L"Cliente3.zip"}) {
        const std::wstring sample = ExeFolder() + L"\\samples\\" + name;
        EXPECT_NO_THROW(VerifyPackageFile(sample, Utf8(name), BuiltInPublisherKey())) << Utf8(name);
    }
    // Served under another package's name, through the one-pass hasher and the built-in key.
    std::ifstream in((ExeFolder() + L"\\samples\\Cliente2.zip").c_str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Without this, an unreadable sample could raise below for lack of content and hide that the
    // name was never tested.
    ASSERT_FALSE(bytes.empty());
    PackageHasher hasher("Cliente.zip");
    hasher.Update(bytes.data(), bytes.size());
    // The bytes are intact and only the name differs, so the throw shows that the signature binds
    // a package to its name.
    EXPECT_THROW(VerifyPublisherSignature(hasher.Finish()), ESignatureWrong);
}

// ---- Shortcut and launch -------------------------------------------------------------------------

// The shell link object needs COM on this thread as a single-threaded apartment.
class ShellTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The apartment type also matters to the test with a thread lacking COM: a multithreaded
        // apartment anywhere in the process would serve that thread implicitly, and creating the
        // link would no longer fail there.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    static void TearDownTestSuite() { CoUninitialize(); }
};

std::wstring DesktopFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, path), S_OK);
    return path;
}

struct ShortcutContent {
    std::wstring target;
    std::wstring workingFolder;
};

ShortcutContent ReadShortcut(const std::wstring& path) {
    ComPtr<IShellLinkW> link;
    EXPECT_EQ(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid()),
        S_OK);
    ComPtr<IPersistFile> file;
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, file.PutVoid()), S_OK);
    EXPECT_EQ(file->Load(path.c_str(), STGM_READ), S_OK);
    wchar_t target[MAX_PATH + 1] = {};
    wchar_t folder[MAX_PATH + 1] = {};
    // Results are not checked here: a failed call leaves its zeroed buffer empty, and the
    // comparison in the test fails instead.
    link->GetPath(target, MAX_PATH + 1, nullptr, SLGP_RAWPATH);
    link->GetWorkingDirectory(folder, MAX_PATH + 1);
    return {target, folder};
}

TEST_F(ShellTest, ShortcutOnTheDesktopPointsAtTheLauncherWithItsFolder) {
    TempFolder install(L"Valdera QX 1.0h Clássico");
    const std::wstring target = install.Path() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\Jogar.exe").c_str(), target.c_str(), FALSE));
    const std::wstring shortcut = DesktopFolder() + L"\\ValderaQX - OLD - Clássico.lnk";
    // Removes a link left by an earlier run, so that finding one below proves this call made it.
    DeleteFileW(shortcut.c_str());

    CreateDesktopShortcut(target);
    ASSERT_NE(GetFileAttributesW(shortcut.c_str()), INVALID_FILE_ATTRIBUTES) << Utf8(shortcut);
    ShortcutContent content = ReadShortcut(shortcut);
    EXPECT_EQ(Utf8(content.target), Utf8(target));
    // The working folder is expected with a trailing backslash, which TempFolder::Path() does not
    // have.
    EXPECT_EQ(Utf8(content.workingFolder), Utf8(install.Path() + L"\\"));

    // A second installation saves it again under the same name.
    TempFolder second(L"Outra pasta");
    const std::wstring secondTarget = second.Path() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW(target.c_str(), secondTarget.c_str(), FALSE));
    CreateDesktopShortcut(secondTarget);
    // Reading the same path again shows that the link was overwritten: it must now name the second
    // folder, not the first.
    content = ReadShortcut(shortcut);
    EXPECT_EQ(Utf8(content.target), Utf8(secondTarget));
    EXPECT_EQ(Utf8(content.workingFolder), Utf8(second.Path() + L"\\"));

    // Cleans the user's desktop, and the next test expects to find no shortcut there.
    EXPECT_TRUE(DeleteFileW(shortcut.c_str()));
}

TEST_F(ShellTest, ShortcutRaisesWhenTheShellLinkObjectCannotBeCreated) {
    // A thread without COM: the shell link object cannot be created there.
    HRESULT code = S_OK;
    bool raised = false;
    // The suite's own thread already has COM, so a new one is needed. The exception is caught
    // inside it, since one escaping a thread's function would end the whole program; the results
    // are read only after the join.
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
    // A failed attempt must leave no file on the desktop either.
    EXPECT_EQ(GetFileAttributesW((DesktopFolder() + L"\\ValderaQX - OLD - Clássico.lnk").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

std::string WaitForRecord(const std::wstring& path) {
    // Generous: only there to turn a launcher that never ran into a failure.
    for (int tries = 0; tries < 400; ++tries) {
        std::ifstream in(path.c_str(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string record = text.str();
        // The launcher may still be writing, so one line is not enough: the second line end shows
        // that the folder line is complete too. The wait lasts about 20 seconds at most, 400 tries
        // of 50 ms.
        if (std::count(record.begin(), record.end(), '\n') >= 2) return record;
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

TEST_F(ShellTest, RunProgramStartsTheLauncherInItsFolder) {
    TempFolder install(L"Valdera QX 1.0h");
    const std::wstring launcher = install.Path() + L"\\Jogar.exe";
    // The launcher writes its record beside itself, so it runs from a copy in the fresh folder,
    // where no older record can be mistaken for this run's.
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\Jogar.exe").c_str(), launcher.c_str(), FALSE));

    ASSERT_TRUE(RunProgram(launcher, install.Path()));
    const std::string record = WaitForRecord(install.Path() + L"\\Jogar-ran.txt");
    // The path holds blanks, so the command line must carry it in quotes; the current folder
    // follows unquoted and without a trailing backslash.
    EXPECT_EQ(record, "\"" + Utf8(launcher) + "\"\n" + Utf8(install.Path()) + "\n");
    // Give the launcher time to end before its folder goes.
    std::this_thread::sleep_for(200ms);
}

TEST_F(ShellTest, RunProgramReportsAMissingProgram) {
    TempFolder install(L"Valdera vazio");
    // The folder exists and only the program is missing, so the failure comes from the program's
    // path. An empty path must also be reported as false rather than start something.
    EXPECT_FALSE(RunProgram(install.Path() + L"\\Jogar.exe", install.Path()));
    EXPECT_FALSE(RunProgram(L"", install.Path()));
}

} // namespace
