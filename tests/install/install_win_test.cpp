#include "base/win32_owners.h"
#include "install/desktop_shortcut.h"
#include "install/package_digest.h"
#include "install/run_program.h"

#include <gtest/gtest.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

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
        path_ = std::wstring(temp) + name + L" " + std::to_wstring(GetCurrentProcessId());
        RemoveTree(path_);
        EXPECT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
    }
    ~TempFolder() { RemoveTree(path_); }
    const std::wstring& Path() const { return path_; }

private:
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
                    SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring path_;
};

void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

// ---- SHA-256 ---------------------------------------------------------------------------------------

TEST(PackageDigest, KnownVectors) {
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PackageDigest, OfAFileAcrossReadBlocks) {
    TempFolder folder(L"valdera digest");
    const std::wstring million = folder.Path() + L"\\a.bin";
    WriteFile(million, std::string(1000000, 'a'));
    EXPECT_EQ(FileSha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // Several read blocks and a short last one.
    std::mt19937 random(7);
    std::string bytes(3 * 1048576 + 12345, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    const std::wstring big = folder.Path() + L"\\Cliente.zip";
    WriteFile(big, bytes);
    EXPECT_EQ(FileSha256Hex(big), Sha256Hex(bytes));

    const std::wstring empty = folder.Path() + L"\\empty.zip";
    WriteFile(empty, "");
    EXPECT_EQ(FileSha256Hex(empty), Sha256Hex(""));
}

TEST(PackageDigest, CheckAcceptsTheExpectedDigestOnly) {
    TempFolder folder(L"valdera digest check");
    const std::wstring archive = folder.Path() + L"\\Cliente.zip";
    WriteFile(archive, "abc");
    EXPECT_NO_THROW(
        CheckPackageDigest(archive, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    try {
        CheckPackageDigest(archive, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        ADD_FAILURE() << "a wrong digest was accepted";
    } catch (const EPackageDigestMismatch& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("ba7816bf8f01cfea"), std::string::npos) << text;
        EXPECT_NE(text.find("e3b0c44298fc1c14"), std::string::npos) << text;
    }
    // The caller deletes a mismatching archive; the check leaves it alone.
    EXPECT_NE(GetFileAttributesW(archive.c_str()), INVALID_FILE_ATTRIBUTES);

    try {
        CheckPackageDigest(folder.Path() + L"\\missing.zip", "");
        ADD_FAILURE() << "a missing archive passed";
    } catch (const EPackageDigestMismatch&) {
        ADD_FAILURE() << "a missing archive is not a mismatch";
    } catch (const EPackageDigestError&) {
    }
}

// ---- Shortcut and launch -------------------------------------------------------------------------

// The shell link object needs COM on this thread as a single-threaded apartment.
class ShellTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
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
    link->GetPath(target, MAX_PATH + 1, nullptr, SLGP_RAWPATH);
    link->GetWorkingDirectory(folder, MAX_PATH + 1);
    return {target, folder};
}

TEST_F(ShellTest, ShortcutOnTheDesktopPointsAtTheLauncherWithItsFolder) {
    TempFolder install(L"Valdera QX 1.0h Clássico");
    const std::wstring target = install.Path() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\Jogar.exe").c_str(), target.c_str(), FALSE));
    const std::wstring shortcut = DesktopFolder() + L"\\ValderaQX - OLD - Clássico.lnk";
    DeleteFileW(shortcut.c_str());

    CreateDesktopShortcut(target);
    ASSERT_NE(GetFileAttributesW(shortcut.c_str()), INVALID_FILE_ATTRIBUTES) << Utf8(shortcut);
    ShortcutContent content = ReadShortcut(shortcut);
    EXPECT_EQ(Utf8(content.target), Utf8(target));
    EXPECT_EQ(Utf8(content.workingFolder), Utf8(install.Path() + L"\\"));

    // A second installation saves it again under the same name.
    TempFolder second(L"Outra pasta");
    const std::wstring secondTarget = second.Path() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW(target.c_str(), secondTarget.c_str(), FALSE));
    CreateDesktopShortcut(secondTarget);
    content = ReadShortcut(shortcut);
    EXPECT_EQ(Utf8(content.target), Utf8(secondTarget));
    EXPECT_EQ(Utf8(content.workingFolder), Utf8(second.Path() + L"\\"));

    EXPECT_TRUE(DeleteFileW(shortcut.c_str()));
}

TEST_F(ShellTest, ShortcutRaisesWhenTheShellLinkObjectCannotBeCreated) {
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
        if (std::count(record.begin(), record.end(), '\n') >= 2) return record;
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

TEST_F(ShellTest, RunProgramStartsTheLauncherInItsFolder) {
    TempFolder install(L"Valdera QX 1.0h");
    const std::wstring launcher = install.Path() + L"\\Jogar.exe";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\Jogar.exe").c_str(), launcher.c_str(), FALSE));

    ASSERT_TRUE(RunProgram(launcher, install.Path()));
    const std::string record = WaitForRecord(install.Path() + L"\\Jogar-ran.txt");
    EXPECT_EQ(record, "\"" + Utf8(launcher) + "\"\n" + Utf8(install.Path()) + "\n");
    // Give the launcher time to end before its folder goes.
    std::this_thread::sleep_for(200ms);
}

TEST_F(ShellTest, RunProgramReportsAMissingProgram) {
    TempFolder install(L"Valdera vazio");
    EXPECT_FALSE(RunProgram(install.Path() + L"\\Jogar.exe", install.Path()));
    EXPECT_FALSE(RunProgram(L"", install.Path()));
}

} // namespace
