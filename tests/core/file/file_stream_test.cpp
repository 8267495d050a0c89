#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "core/file/file_stream.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("valdera-file-stream-" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder_;
};

TEST_F(FileStreamTest, CreatesOrEmptiesThenPresizesAndCutsBack) {
    const auto path = folder_ / L"Cliente.zip";
    std::ofstream(path, std::ios::binary) << "old contents that must go";
    {
        TFileStream stream(path);
        EXPECT_EQ(stream.Size(), 0);
        stream.SetSize(10);
        EXPECT_EQ(stream.Size(), 10);
        EXPECT_EQ(stream.Position(), 0);
        stream.Write("abcd", 4);
        EXPECT_EQ(stream.Position(), 4);
        stream.SetSize(stream.Position());
        stream.Write("ef", 2);
    }
    EXPECT_EQ(Contents(path), "abcdef");
}

TEST_F(FileStreamTest, FailureNamesTheFile) {
    const auto path = folder_ / "missing" / "Cliente.zip";
    try {
        TFileStream stream(path);
        FAIL() << "no exception";
    } catch (const EFCreateError& error) {
        EXPECT_NE(std::string(error.what()).find("Cliente.zip"), std::string::npos) << error.what();
    }
}

TEST_F(FileStreamTest, NonAsciiFolderNames) {
    const auto path = folder_ / std::filesystem::path(u8"Valdera QX Clássico") / "Cliente.zip";
    std::filesystem::create_directories(path.parent_path());
    { TFileStream(path).Write("x", 1); }
    EXPECT_EQ(Contents(path), "x");
}

#ifdef _WIN32
// Under Wine, the Linux path of a Windows path; empty elsewhere.
std::wstring UnixPath(const std::filesystem::path& path) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.c_str());
    const std::string text = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return std::wstring(text.begin(), text.end());
}

// Under Wine, starts a Linux program (Wine runs one given by its Z: path), and waits until done() is
// true: Wine gives no handle to wait on for it.
bool RunLinux(std::wstring command, const std::function<bool()>& done) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 10000 && !done(); waited += 10)
        Sleep(10);
    return done();
}
#endif

// Makes link a symbolic link to target; false when this system cannot make one here. Wine shows a
// Linux symbolic link to a folder as a reparse point, and its own CreateSymbolicLinkW makes nothing, so
// under Wine the link is made by the system's ln.
bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
    std::error_code error;
#ifdef _WIN32
    if (const std::wstring unixLink = UnixPath(link); !unixLink.empty()) {
        return RunLinux(L"Z:\\bin\\ln -s \"" + UnixPath(target) + L"\" \"" + unixLink + L"\"",
                        [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
    }
#endif
    if (folder)
        std::filesystem::create_directory_symlink(target, link, error);
    else
        std::filesystem::create_symlink(target, link, error);
    return !error;
}

// Removes the link itself (removing the folder around it could follow it).
void RemoveLink(const std::filesystem::path& link) {
#ifdef _WIN32
    if (const std::wstring unixLink = UnixPath(link); !unixLink.empty()) {
        RunLinux(L"Z:\\bin\\rm -f \"" + unixLink + L"\"",
                 [&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
        return;
    }
#endif
    std::error_code error;
    std::filesystem::remove(link, error);
}

bool UnderWine() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// A link at the archive's path is refused before anything is created, emptied or written, wherever it
// points to.
TEST_F(FileStreamTest, LinkAtThePathIsRefused) {
    struct LinkCase {
        const char* name;
        const char* target; // in the folder "outside"
        bool folder;
        bool wineShowsIt; // Wine 8 shows only a link to a folder as a reparse point; real Windows all
    };
    const LinkCase cases[] = {
        {"link to a file", "victim.dll", false, false},
        {"link to nothing", "missing.dll", false, false},
        {"link to a folder", "folder", true, true},
    };
    const auto outside = folder_ / "outside";
    std::filesystem::create_directories(outside / "folder");
    std::ofstream(outside / "victim.dll", std::ios::binary) << "precious";
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (UnderWine() && !c.wineShowsIt) continue;
        const auto link = folder_ / (std::string(c.name).substr(8) + ".zip");
        if (!MakeLink(outside / c.target, link, c.folder)) GTEST_SKIP() << "no symbolic links here";
        const struct Remover {
            std::filesystem::path link;
            ~Remover() { RemoveLink(link); }
        } remover{link};
        try {
            TFileStream stream(link);
            stream.Write("overwritten", 11);
            ADD_FAILURE() << "no exception";
        } catch (const EPathIsLink& error) {
            EXPECT_NE(std::string(error.what()).find(".zip\". The path is a link to another place."),
                      std::string::npos)
                << error.what();
        }
        EXPECT_EQ(Contents(outside / "victim.dll"), "precious");
        EXPECT_FALSE(std::filesystem::exists(outside / "missing.dll"));
        EXPECT_TRUE(std::filesystem::is_empty(outside / "folder"));
    }
}

#ifdef _WIN32
TEST_F(FileStreamTest, NoOtherOpeningWhileOpen) {
    const auto path = folder_ / L"Cliente.zip";
    TFileStream first(path);
    EXPECT_THROW(TFileStream second(path), EFCreateError);
    std::ifstream reader(path);
    EXPECT_FALSE(reader.is_open());
}
#endif

// Puts `replacement` at `path` the way the system's own sharing rules cannot stop: under Wine by Linux's mv.
bool ReplaceBehindTheHandle(const std::filesystem::path& replacement, const std::filesystem::path& path) {
#ifdef _WIN32
    if (const std::wstring unixPath = UnixPath(path); !unixPath.empty()) {
        return RunLinux(L"Z:\\bin\\mv -f \"" + UnixPath(replacement) + L"\" \"" + unixPath + L"\"",
                        [&] { return !std::filesystem::exists(replacement); });
    }
    return false;
#else
    std::error_code error;
    std::filesystem::rename(replacement, path, error);
    return !error;
#endif
}

// The archive is checked and extracted through the handle it was written with: what it reads back is what
// was written, even once another file stands at its path, and reading does not move the writing.
TEST_F(FileStreamTest, ReadsBackThroughItsHandle) {
    const auto path = folder_ / L"Cliente.zip";
    TFileStream stream(path);
    stream.Write("signed bytes", 12);
    char read[5] = {};
    stream.ReadAt(7, read, 5);
    EXPECT_EQ(std::string(read, 5), "bytes");
    stream.Write("!", 1);
    EXPECT_EQ(stream.Position(), 13);
    EXPECT_THROW(stream.ReadAt(10, read, 5), EStreamError) << "past the end";

    const auto planted = folder_ / L"planted.zip";
    std::ofstream(planted, std::ios::binary) << "changed bytes";
    if (!ReplaceBehindTheHandle(planted, path)) GTEST_SKIP() << "cannot replace an open file here";
    char all[13] = {};
    stream.ReadAt(0, all, 13);
    EXPECT_EQ(std::string(all, 13), "signed bytes!");
    stream.Delete();
    EXPECT_EQ(Contents(path), "changed bytes") << "only the file itself is deleted";
}

TEST_F(FileStreamTest, DeleteRemovesTheFile) {
    const auto path = folder_ / L"Cliente.zip";
    TFileStream stream(path);
    stream.Write("refused", 7);
    stream.Delete();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(MemoryStreamTest, WritesAtPositionAndResizes) {
    TMemoryStream stream;
    stream.Write("hello", 5);
    stream.SetSize(3);
    EXPECT_EQ(stream.Position(), 3);
    stream.Write("p!", 2);
    EXPECT_EQ(stream.Data(), "help!");
    stream.SetSize(7);
    EXPECT_EQ(stream.Data(), std::string("help!\0\0", 7));
}

} // namespace
