/*
 * Gives install tests their byte-exact files and reads back what an installation leaves. ShellTest
 * opens one COM session for the suite, which ReadShortcut relies on and which must outlive the
 * link objects it creates. WaitForLauncherRecord works without COM, polling for the file the
 * started launcher writes.
 */
#include "tests/install/install_fixtures.h"

#include "base/text.h"
#include "base/win32_owners.h"

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace installtest {

std::wstring ExeFolder() {
    return ExtractFilePath(ProgramPath());
}

// Binary mode keeps line ends as given. A failed ASSERT leaves only this helper, so the calling
// test goes on.
void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

// True for folders too; a path whose attributes cannot be read counts as absent.
bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ShellTest::SetUpTestSuite() {
    com_.emplace();
    ASSERT_TRUE(SUCCEEDED(com_->Result()));
}

void ShellTest::TearDownTestSuite() {
    com_.reset();
}

std::wstring DesktopFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, path), S_OK);
    return path;
}

std::wstring ExpectedDesktopShortcut() {
    return DesktopFolder() + L"\\ValderaQX - OLD - Clássico.lnk";
}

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
    // Should either call fail, its zeroed buffer reads as an empty string, which the caller's
    // comparison then shows.
    link->GetPath(target, MAX_PATH + 1, nullptr, SLGP_RAWPATH);
    link->GetWorkingDirectory(folder, MAX_PATH + 1);
    return {target, folder};
}

std::string WaitForLauncherRecord(const std::wstring& installFolder) {
    using namespace std::chrono_literals;
    const std::wstring path = installFolder + L"\\Jogar-ran.txt";
    // Generous: only there to turn a launcher that never ran into a failure.
    for (int tries = 0; tries < 400; ++tries) {
        std::ifstream in(path.c_str(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string record = text.str();
        // Two line ends mean both lines are complete; a missing or half-written file is read
        // afresh, up to 400 times 50 ms, about 20 seconds.
        if (std::count(record.begin(), record.end(), '\n') >= 2) return record;
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

} // namespace installtest
