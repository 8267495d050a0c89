// The installation's steps on a sample package of this build, with the real window: what a player gets
// on the disk and the desktop, and what a package that the publisher did not sign leaves. The test runs in
// a Wine prefix and home of its own, so the shortcut lands on a private desktop.
#include "app/install_package.h"
#include "app/installer_state.h"
#include "app/local_archive.h"
#include "app/main_window.h"
#include "base/folder_files.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "install/registration/registration_error.h"
#include "install/trust/package_signature.h"
#include "tests/install/install_fixtures.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace installtest;
using namespace std::chrono_literals;

// Copied beside the test by the build: the smallest of the sample packages, with the launcher stand-in.
constexpr wchar_t kSamplePackage[] = L"Cliente3.zip";

std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// This program started again as "another process" (see OpenFromAnotherProcess): it tries to open the file
// that VALDERA_TRY_OPEN names, for the access written before it in hexadecimal, and ends with the system's
// error code (0 when the opening succeeded), before any test runs.
const bool kStartedAsAnotherProcess = [] {
    wchar_t request[MAX_PATH + 16];
    const DWORD length = GetEnvironmentVariableW(L"VALDERA_TRY_OPEN", request, MAX_PATH + 16);
    if (length == 0 || length >= MAX_PATH + 16) return false;
    const std::wstring text(request, length);
    const DWORD access = std::wcstoul(text.c_str(), nullptr, 16);
    const std::wstring path = text.substr(text.find(L'|') + 1);
    const HANDLE file =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ExitProcess(file == INVALID_HANDLE_VALUE ? GetLastError() : 0);
}();

// What another process gets when it opens `path` for `access`: the system's error code, 0 for success.
DWORD OpenFromAnotherProcess(const std::wstring& path, DWORD access) {
    wchar_t hex[16];
    swprintf(hex, 16, L"%lx|", static_cast<unsigned long>(access));
    SetEnvironmentVariableW(L"VALDERA_TRY_OPEN", (hex + path).c_str());
    const std::wstring self = ProgramPath();
    std::wstring commandLine = L"\"" + self + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableW(L"VALDERA_TRY_OPEN", nullptr);
    if (!started) return static_cast<DWORD>(-1);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class InstallPackage : public testing::Test {
protected:
    void SetUp() override {
        application = std::make_unique<TApplication>(GetModuleHandleW(nullptr));
        // COM on this thread, which the shortcut needs, as at the program's start.
        application->Initialize();
        application->CreateForm(Form1);
        Form1->ShowProgressLook();
        InstallFolder = folder.Path().native();
        DeleteFileW(ExpectedDesktopShortcut().c_str());
    }
    void TearDown() override {
        application.reset();
        Form1 = nullptr;
        DeleteFileW(ExpectedDesktopShortcut().c_str());
    }

    std::wstring Archive() const { return folder.Path().native() + L"\\Cliente.zip"; }
    // The archive as the transfer leaves it: `bytes` written in blocks into the open local archive, which
    // asked for `packageName`.
    std::unique_ptr<LocalArchive> Downloaded(const std::string& bytes,
                                             const std::wstring& packageName = kSamplePackage) const {
        auto archive = std::make_unique<LocalArchive>(held.Get(), Archive(), packageName);
        for (std::size_t at = 0; at < bytes.size(); at += kBlock)
            archive->Write(bytes.data() + at, std::min(kBlock, bytes.size() - at));
        return archive;
    }
    static constexpr std::size_t kBlock = 32768;
    std::wstring Installed(const std::wstring& name) const { return folder.Path().native() + L"\\" + name; }

    // The archive's bytes decide: installed with the launcher started, or refused; either way it is gone.
    void ExpectInstalledOrRefused(LocalArchive& archive, bool installs) const {
        if (installs) {
            InstallDownloadedPackage(archive, held.Get());
            EXPECT_TRUE(FileExists(Installed(L"Jogar.exe")));
            WaitForLauncherRecord(folder.Path().native());
            std::this_thread::sleep_for(200ms);
        } else {
            EXPECT_THROW(InstallDownloadedPackage(archive, held.Get()), ESignatureRefused);
        }
        EXPECT_FALSE(FileExists(Archive()));
    }

    void ExpectExtractionLook() const {
        EXPECT_FALSE(Form1->ProgressBar1->Visible());
        EXPECT_TRUE(Form1->Label1->Visible());
        EXPECT_EQ(Form1->Label1->Caption(), L"Extraindo arquivos, aguarde...");
    }

    // Blanks and accents, as in the default folder and the names players give.
    testsupport::TemporaryFolder folder{L"Valdera QX 1.0h Clássico"};
    // The install folder as the installation holds it from the check on.
    UniqueHandle held = OpenFolderForWork(folder.Path().native());
    std::unique_ptr<TApplication> application;
};

TEST_F(InstallPackage, SignedPackageIsInstalledWithShortcutAndLaunch) {
#ifndef VALDERA_SAMPLES_SIGNED
    GTEST_SKIP() << "the build was given a publisher key: its sample packages are unsigned";
#endif
    // Whichever package was fetched, it lies in the install folder as Cliente.zip.
    WriteFile(Installed(L"LEIA-ME.txt"), "de uma instalação anterior");
    WriteFile(Installed(L"salvo.dat"), "do jogador");

    InstallDownloadedPackage(*Downloaded(ReadBytes(ExeFolder() + kSamplePackage)), held.Get());

    ExpectExtractionLook();
    for (const wchar_t* file : {L"Jogar.exe", L"config\\opções.ini", L"config\\vazio.cfg",
                                L"data\\mapas\\região1\\mapa.dat", L"data\\texturas\\pacote01.bin"}) {
        EXPECT_TRUE(FileExists(Installed(file))) << Utf8(file);
    }
    EXPECT_TRUE(IsFolder(Installed(L"logs"))) << "the empty folder entry";
    EXPECT_EQ(ReadBytes(Installed(L"LEIA-ME.txt")), "Valdera QX: pacote de demonstração 3.\r\n")
        << "an earlier file of the same name is replaced";
    EXPECT_EQ(ReadBytes(Installed(L"salvo.dat")), "do jogador") << "other files are left alone";
    EXPECT_FALSE(FileExists(Archive())) << "the archive is deleted";

    const std::wstring launcher = Installed(L"Jogar.exe");
    const ShortcutContent shortcut = ReadShortcut(ExpectedDesktopShortcut());
    EXPECT_EQ(Utf8(shortcut.target), Utf8(launcher));
    EXPECT_EQ(Utf8(shortcut.workingFolder), Utf8(folder.Path().native() + L"\\"));
    // The launcher records its command line (its path in quotation marks) and its current folder.
    const std::string record = WaitForLauncherRecord(folder.Path().native());
    EXPECT_EQ(record, '"' + Utf8(launcher) + '"' + "\n" + Utf8(folder.Path().native()) + "\n");
    // Give the launcher time to end before its folder goes.
    std::this_thread::sleep_for(200ms);
}

TEST_F(InstallPackage, AnythingButTheSignedPackageIsDeletedUnopened) {
    const std::string published = ReadBytes(ExeFolder() + kSamplePackage);
    // One byte changed inside a stored entry: still a well-formed archive that would extract.
    std::string changed = published;
    const std::string storedEntry = "data/texturas/pacote01.bin";
    const std::size_t entryData = changed.find(storedEntry);
    ASSERT_NE(entryData, std::string::npos);
    changed[entryData + storedEntry.size() + 1000] ^= 0x01;
    struct Case {
        const char* what;
        std::string archive;
    } cases[] = {
        {"one byte changed", changed},
        {"empty, as a refused transfer leaves it", ""},
        {"cut short", published.substr(0, published.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(InstallDownloadedPackage(*Downloaded(c.archive), held.Get()), ESignatureRefused);
        ExpectExtractionLook();
        EXPECT_FALSE(FileExists(Archive()));
        EXPECT_FALSE(FileExists(Installed(L"Jogar.exe")));
        EXPECT_FALSE(FileExists(Installed(L"config")));
        EXPECT_FALSE(FileExists(ExpectedDesktopShortcut()));
    }
    // Signed, but under another package's name.
    EXPECT_THROW(InstallDownloadedPackage(*Downloaded(published, L"Cliente.zip"), held.Get()),
                 ESignatureRefused);
    EXPECT_FALSE(FileExists(Archive()));
    EXPECT_FALSE(FileExists(Installed(L"Jogar.exe")));
}

// Between the check and the last file extracted, nobody can change, replace or remove the archive: the
// one handle it is written, checked and read through admits no other opening.
TEST_F(InstallPackage, NobodyElseCanTouchTheArchiveWhileItIsOpen) {
#ifndef VALDERA_SAMPLES_SIGNED
    GTEST_SKIP() << "the build was given a publisher key: its sample packages are unsigned";
#endif
    const std::string published = ReadBytes(ExeFolder() + kSamplePackage);
    const auto archive = Downloaded(published);
    const std::wstring planted = folder.Path().native() + L"\\planted.zip";
    WriteFile(planted, "not the package");

    struct Attempt {
        const char* what;
        DWORD access;
    } attempts[] = {{"write", GENERIC_WRITE}, {"delete", DELETE}};
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        EXPECT_EQ(OpenFromAnotherProcess(Archive(), attempt.access),
                  static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(OpenFromAnotherProcess(planted, GENERIC_WRITE), 0u) << "the other process can open other files";
    EXPECT_FALSE(MoveFileExW(planted.c_str(), Archive().c_str(), MOVEFILE_REPLACE_EXISTING))
        << "another file cannot take its place";
    EXPECT_FALSE(DeleteFileW(Archive().c_str()));

    InstallDownloadedPackage(*archive, held.Get());
    EXPECT_EQ(ReadBytes(Installed(L"LEIA-ME.txt")), "Valdera QX: pacote de demonstração 3.\r\n");
    EXPECT_FALSE(FileExists(Archive()));
    WaitForLauncherRecord(folder.Path().native());
    std::this_thread::sleep_for(200ms);
}

// From the folder check on, the installation reaches the install folder through its handle alone: a
// folder renamed and another put in its place (which the folders held on the way forbid, but which the
// installation does not rely on them for) get the archive where it belongs, and then the files and the record
// too, or, where the system shows the record's place as moved (Wine), a refusal; the stranger in the path's
// place gets nothing either way.
TEST_F(InstallPackage, FolderPutInThePathsPlaceGetsNothing) {
#ifndef VALDERA_SAMPLES_SIGNED
    GTEST_SKIP() << "the build was given a publisher key: its sample packages are unsigned";
#endif
    const std::wstring path = folder.Path().native();
    const std::wstring moved = path + L" movida";
    ASSERT_TRUE(MoveFileW(path.c_str(), moved.c_str()));
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));

    const auto archive = Downloaded(ReadBytes(ExeFolder() + kSamplePackage));
    EXPECT_TRUE(FileExists(moved + L"\\Cliente.zip"));
    bool installed = true;
    try {
        InstallDownloadedPackage(*archive, held.Get());
    } catch (const ELinkInPlace&) {
        installed = false;
    }
    for (const wchar_t* name :
         {L"Jogar.exe", L"LEIA-ME.txt", L"config", L"Desinstalar.dat", L"Cliente.zip"}) {
        SCOPED_TRACE(Utf8(name));
        EXPECT_FALSE(FileExists(Installed(name)));
        if (installed) {
            EXPECT_EQ(FileExists(moved + L"\\" + name), std::wstring_view(name) != L"Cliente.zip");
        }
    }
    held.Close();
    std::error_code ignored;
    std::filesystem::remove_all(moved, ignored);
}

// The hash taken while the transfer writes covers only writes that run on from the file's start. A file cut
// back and written again from there (a transfer resumed after a cut that lost hashed bytes) is read again
// through its handle; a file emptied and written again (a transfer that starts over) is hashed afresh.
// Either way the check covers what the file holds.
TEST_F(InstallPackage, ArchiveWrittenAgainIsCheckedForWhatItHolds) {
    const std::string published = ReadBytes(ExeFolder() + kSamplePackage);
    std::string changed = published;
    changed[changed.size() / 2] ^= 0x01;
    const std::size_t half = published.size() / 2;
    struct Case {
        const char* what;
        std::string rewritten;
        std::size_t cutTo; // the size the file is cut back to before it is written again
        bool installs;
    } cases[] = {
        {"the published package, cut back", published, half, true},
        {"a changed package, cut back", changed, half, false},
        {"the published package, started over", published, 0, true},
        {"a changed package, started over", changed, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifndef VALDERA_SAMPLES_SIGNED
        if (c.installs) continue;
#endif
        LocalArchive archive(held.Get(), Archive(), kSamplePackage);
        // The first run: the signed package itself, so that a hash of the writes alone would pass.
        archive.Write(published.data(), published.size());
        archive.SetSize(static_cast<std::int64_t>(c.cutTo));
        archive.Write(c.rewritten.data() + c.cutTo, c.rewritten.size() - c.cutTo);
        ExpectInstalledOrRefused(archive, c.installs);
    }
}

// A transfer over several connections writes each part where it belongs, in the order the parts come. The
// hash follows the run from the file's start and reads back what came ahead of it, so the check covers what
// the file holds, whichever part came first.
TEST_F(InstallPackage, ArchiveWrittenInPartsIsCheckedForWhatItHolds) {
    const std::string published = ReadBytes(ExeFolder() + kSamplePackage);
    std::string changed = published;
    changed[changed.size() * 5 / 8] ^= 0x01; // in the third of four parts
    struct Case {
        const char* what;
        const std::string& bytes;
        std::vector<std::size_t> order; // of the four parts
        bool installs;
    } cases[] = {
        {"the published package, later parts first", published, {3, 1, 0, 2}, true},
        {"a changed part that came ahead of the run", changed, {2, 3, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifndef VALDERA_SAMPLES_SIGNED
        if (c.installs) continue;
#endif
        LocalArchive archive(held.Get(), Archive(), kSamplePackage);
        archive.SetSize(static_cast<std::int64_t>(c.bytes.size()));
        const std::size_t part = c.bytes.size() / 4 + 1;
        for (const std::size_t index : c.order)
            for (std::size_t at = index * part; at < std::min((index + 1) * part, c.bytes.size());
                 at += kBlock)
                archive.WriteAt(static_cast<std::int64_t>(at), c.bytes.data() + at,
                                std::min({kBlock, (index + 1) * part - at, c.bytes.size() - at}));
        ExpectInstalledOrRefused(archive, c.installs);
    }
}

} // namespace
