#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/file/file_stream.h"
#include "tests/support/temporary_folder.h"

#ifdef _WIN32
#include "tests/support/wine_unix.h"

#include <windows.h>
#endif

namespace {

class FileStreamTest : public testing::Test {
protected:
    std::string Contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const testsupport::TemporaryFolder temporary_{"valdera-file-stream"};
    const std::filesystem::path folder_ = temporary_.Path();
};

TEST_F(FileStreamTest, CreatesOrEmptiesThenPresizesAndCutsBack) {
    const auto path = folder_ / L"Cliente.zip";
    std::ofstream(path, std::ios::binary) << "old contents that must go";
    {
        TFileStream stream(path, FileOpenMode::CreateOrEmpty);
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
        TFileStream stream(path, FileOpenMode::CreateOrEmpty);
        FAIL() << "no exception";
    } catch (const EFCreateError& error) {
        EXPECT_NE(std::string(error.what()).find("Cliente.zip"), std::string::npos) << error.what();
    }
}

// Each mode keeps or loses what stands at the path as its name says; a refused opening leaves the path as
// it was.
TEST_F(FileStreamTest, EachModeOpensAsItsNameSays) {
    struct ModeCase {
        FileOpenMode mode;
        bool fileBefore;     // "old contents" stands at the path
        const char* refusal; // the error's start, or null when the file opens
        std::int64_t sizeWhenOpened;
        const char* contentsAfter; // after "new" is written, or what the refusal left ("" for no file)
    };
    const ModeCase cases[] = {
        {FileOpenMode::CreateNew, false, nullptr, 0, "new"},
        {FileOpenMode::CreateNew, true, "Cannot create file \"", 0, "old contents"},
        {FileOpenMode::CreateOrEmpty, false, nullptr, 0, "new"},
        {FileOpenMode::CreateOrEmpty, true, nullptr, 0, "new"},
        {FileOpenMode::AppendExisting, false, "Cannot open file \"", 0, ""},
        {FileOpenMode::AppendExisting, true, nullptr, 12, "old contentsnew"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << static_cast<int>(c.mode) << ", file before " << c.fileBefore);
        const auto path = folder_ / L"Cliente.zip";
        std::filesystem::remove(path);
        if (c.fileBefore) std::ofstream(path, std::ios::binary) << "old contents";
        try {
            TFileStream stream(path, c.mode);
            EXPECT_EQ(c.refusal, nullptr) << "opened";
            EXPECT_EQ(stream.Size(), c.sizeWhenOpened);
            EXPECT_EQ(stream.Position(), c.sizeWhenOpened);
            stream.Write("new", 3);
            EXPECT_EQ(stream.Position(), c.sizeWhenOpened + 3);
        } catch (const EStreamError& error) {
            ASSERT_NE(c.refusal, nullptr) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind(c.refusal, 0), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).find("Cliente.zip\". "), std::string::npos) << error.what();
            if (c.mode == FileOpenMode::AppendExisting)
                EXPECT_NE(dynamic_cast<const EFOpenError*>(&error), nullptr) << error.ClassName();
            else
                EXPECT_NE(dynamic_cast<const EFCreateError*>(&error), nullptr) << error.ClassName();
        }
        EXPECT_EQ(std::filesystem::exists(path), *c.contentsAfter != '\0');
        EXPECT_EQ(Contents(path), c.contentsAfter);
    }
}

// Writing after what the file held: a resumed transfer's pre-sizing, its cut-back and its reads back work
// on the whole file.
TEST_F(FileStreamTest, AppendingKeepsWhatIsThere) {
    const auto path = folder_ / L"Cliente.zip";
    std::ofstream(path, std::ios::binary) << "first half, ";
    {
        TFileStream stream(path, FileOpenMode::AppendExisting);
        stream.SetSize(30);
        EXPECT_EQ(stream.Position(), 12);
        stream.Write("second half", 11);
        char read[5] = {};
        stream.ReadAt(0, read, 5);
        EXPECT_EQ(std::string(read, 5), "first");
        stream.SetSize(stream.Position());
    }
    EXPECT_EQ(Contents(path), "first half, second half");
}

TEST_F(FileStreamTest, NonAsciiFolderNames) {
    const auto path = folder_ / std::filesystem::path(u8"Valdera QX Clássico") / "Cliente.zip";
    std::filesystem::create_directories(path.parent_path());
    { TFileStream(path, FileOpenMode::CreateOrEmpty).Write("x", 1); }
    EXPECT_EQ(Contents(path), "x");
}

#ifdef _WIN32
// Under Wine, runs a Linux command (Wine starts one as readily as a Windows program) and waits until `path`
// exists, or no longer does: Wine gives no handle to wait on for it.
bool RunLinuxUntil(const std::wstring& command, const std::filesystem::path& path, bool existing) {
    return testsupport::RunUnix(command) && testsupport::AwaitExistence(path, existing);
}

std::wstring Quoted(const std::string& unixPath) {
    return L"\"" + testsupport::WidePath(unixPath) + L"\"";
}
#endif

// Makes link a symbolic link to target; false when this system cannot make one here. Wine shows a
// Linux symbolic link to a folder as a reparse point, and its own CreateSymbolicLinkW makes nothing, so
// under Wine the link is made by the system's ln.
bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
    std::error_code error;
#ifdef _WIN32
    if (const auto unixLink = testsupport::UnixPath(link)) {
        const auto unixTarget = testsupport::UnixPath(target);
        return unixTarget &&
               RunLinuxUntil(L"/bin/ln -s " + Quoted(*unixTarget) + L" " + Quoted(*unixLink), link, true);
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
    if (const auto unixLink = testsupport::UnixPath(link)) {
        RunLinuxUntil(L"/bin/rm -f " + Quoted(*unixLink), link, false);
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
        for (const FileOpenMode mode :
             {FileOpenMode::CreateNew, FileOpenMode::CreateOrEmpty, FileOpenMode::AppendExisting}) {
            SCOPED_TRACE(static_cast<int>(mode));
            try {
                TFileStream stream(link, mode);
                stream.Write("overwritten", 11);
                ADD_FAILURE() << "no exception";
            } catch (const EStreamError& error) {
                EXPECT_NE(std::string(error.what()).find(".zip\". The path is a link to another place."),
                          std::string::npos)
                    << error.what();
                // The modes that create refuse it as such; appending, as a file it cannot open.
                if (mode == FileOpenMode::AppendExisting)
                    EXPECT_NE(dynamic_cast<const EFOpenError*>(&error), nullptr) << error.ClassName();
                else
                    EXPECT_NE(dynamic_cast<const EPathIsLink*>(&error), nullptr) << error.ClassName();
            }
            EXPECT_EQ(Contents(outside / "victim.dll"), "precious");
            EXPECT_FALSE(std::filesystem::exists(outside / "missing.dll"));
            EXPECT_TRUE(std::filesystem::is_empty(outside / "folder"));
        }
    }
}

#ifdef _WIN32
TEST_F(FileStreamTest, NoOtherOpeningWhileOpen) {
    const auto path = folder_ / L"Cliente.zip";
    for (const FileOpenMode mode : {FileOpenMode::CreateOrEmpty, FileOpenMode::AppendExisting}) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::ofstream(path, std::ios::binary) << "kept";
        TFileStream first(path, mode);
        EXPECT_THROW(TFileStream second(path, FileOpenMode::CreateOrEmpty), EFCreateError);
        EXPECT_THROW(TFileStream second(path, FileOpenMode::AppendExisting), EFOpenError);
        std::ifstream reader(path);
        EXPECT_FALSE(reader.is_open());
    }
}
#endif

// Puts `replacement` at `path` the way the system's own sharing rules cannot stop: under Wine by Linux's mv.
bool ReplaceBehindTheHandle(const std::filesystem::path& replacement, const std::filesystem::path& path) {
#ifdef _WIN32
    const auto unixReplacement = testsupport::UnixPath(replacement);
    const auto unixPath = testsupport::UnixPath(path);
    return unixReplacement && unixPath &&
           RunLinuxUntil(L"/bin/mv -f " + Quoted(*unixReplacement) + L" " + Quoted(*unixPath), replacement,
                         false);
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
    TFileStream stream(path, FileOpenMode::CreateOrEmpty);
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

// Parts of a download over several connections land where they belong, in any order, and the writing that
// goes on at the position is not moved by them.
TEST_F(FileStreamTest, WritesAtOffsetsWithoutMovingThePosition) {
    const auto path = folder_ / L"Cliente.zip";
    TFileStream file(path, FileOpenMode::CreateOrEmpty);
    TMemoryStream memory;
    for (TStream* stream : {static_cast<TStream*>(&file), static_cast<TStream*>(&memory)}) {
        ASSERT_TRUE(stream->TakesWritesAt());
        stream->SetSize(12);
        stream->Write("ab", 2);
        stream->WriteAt(8, "ijkl", 4);
        stream->WriteAt(4, "efgh", 4);
        EXPECT_EQ(stream->Position(), 2);
        stream->Write("cd", 2);
        EXPECT_EQ(stream->Position(), 4);
        EXPECT_EQ(stream->Size(), 12);
    }
    EXPECT_EQ(memory.Data(), "abcdefghijkl");
    char read[12] = {};
    file.ReadAt(0, read, 12);
    EXPECT_EQ(std::string(read, 12), "abcdefghijkl");
    EXPECT_THROW(memory.WriteAt(10, "xyz", 3), EStreamError) << "past the end";
}

TEST_F(FileStreamTest, DeleteRemovesTheFile) {
    const auto path = folder_ / L"Cliente.zip";
    TFileStream stream(path, FileOpenMode::CreateOrEmpty);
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
