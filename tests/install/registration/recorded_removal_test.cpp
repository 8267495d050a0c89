// The uninstaller's removal of what the record names, on a folder laid out as an installation left it and
// then changed as a player, the game or someone with write access to the folder may have changed it. Links
// are Unix ones made through Wine, which shows them to programs as reparse points.
#include "base/folder_files.h"
#include "base/text.h"
#include "install/registration/install_record.h"
#include "install/registration/recorded_removal.h"
#include "tests/install/zip/file_links.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// What the installation wrote, in the record's order: the read-only file comes before the others, so that
// it is already marked when a later file turns out to be in use and its mark must be taken back.
const Names kFiles = {"somente-leitura.txt", "Jogar.exe", "dados/mapa.bin", "dados/sons/trilha.ogg",
                      "leia.txt"};
const Names kFolders = {"dados", "dados/sons"};

fs::path At(const fs::path& root, const std::string& name) {
    return root / fs::path(FromUtf8(name)).make_preferred();
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below `folder` with its content.
std::map<fs::path, std::string> Contents(const fs::path& folder) {
    std::map<fs::path, std::string> contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) contents[entry.path()] = Read(entry.path());
    return contents;
}

bool ReadOnly(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void SetReadOnly(const fs::path& path, bool readOnly) {
    SetFileAttributesW(path.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

// A folder as the installation left it, its record, and a folder outside it that links may point at.
class Installation {
public:
    Installation() : folder_(L"removal"), outside_(L"removal-outside") {
        for (const std::string& name : kFolders) {
            fs::create_directories(At(Root(), name));
            record_.Add({name, true, 0});
        }
        for (const std::string& name : kFiles) {
            const std::string text = "installed " + name;
            Write(At(Root(), name), text);
            record_.Add({name, false, text.size()});
        }
        SetReadOnly(At(Root(), "somente-leitura.txt"), true);
        Write(Outside() / L"alheio.txt", "not the game's");
    }

    const fs::path& Root() const { return folder_.Path(); }
    const fs::path& Outside() const { return outside_.Path(); }
    const InstallRecord& Record() const { return record_; }

    // Removes the recorded files through the folder held open, as the uninstaller does.
    RecordedRemoval::FilesResult RemoveFiles() const {
        const UniqueHandle root = OpenFolderForWork(Root().native());
        EXPECT_TRUE(root.Valid());
        RecordedRemoval removal(root.Get(), Root().native(), {});
        return removal.RemoveFiles(record_);
    }

    RecordedRemoval::FoldersResult RemoveFilesAndFolders() const {
        const UniqueHandle root = OpenFolderForWork(Root().native());
        EXPECT_TRUE(root.Valid());
        RecordedRemoval removal(root.Get(), Root().native(), {});
        removal.RemoveFiles(record_);
        return removal.RemoveEmptyFolders(record_);
    }

private:
    testsupport::TemporaryFolder folder_;
    testsupport::TemporaryFolder outside_;
    InstallRecord record_;
};

// What happened to a recorded name after the installation.
enum class Put {
    AsInstalled,
    Nothing,   // removed
    Link,      // a link to the folder outside, or to the file there, in its place
    Folder,    // a folder in its place
    PlainFile, // a file of someone else's in its place
    HeldOpen,  // opened without sharing deletion, as a running game holds its files
};

// Makes the change; the handle of a file held open is kept while the uninstaller runs.
UniqueHandle Apply(const Installation& installation, Put put, const std::string& name) {
    const fs::path at = At(installation.Root(), name);
    if (put == Put::AsInstalled) return {};
    if (put == Put::HeldOpen) {
        return UniqueHandle(
            CreateFileW(at.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    const bool folder = fs::is_directory(at);
    fs::remove_all(at);
    if (put == Put::Link) {
        const fs::path target = folder ? installation.Outside() : installation.Outside() / L"alheio.txt";
        EXPECT_TRUE(ziptest::MakeLink(at, target));
    }
    if (put == Put::Folder) fs::create_directory(at);
    if (put == Put::PlainFile) Write(at, "someone else's");
    return {};
}

struct Changed {
    const char* what;
    Put put;
    std::string name;
    Names inUse;
    Names notOurs;
    std::size_t removed;
    // Recorded names that must still be there afterwards; the rest must be gone.
    Names staying;
};

TEST(RecordedRemoval, RemovesWhatTheRecordNamesAndLeavesWhatIsNotTheGames) {
    const std::vector<Changed> cases = {
        {"as installed, a read-only file among them", Put::AsInstalled, "", {}, {}, 5, {}},
        {"a file already gone counts as removed", Put::Nothing, "leia.txt", {}, {}, 5, {}},
        {"a link in a file's place is left, and so is what it names",
         Put::Link,
         "leia.txt",
         {},
         {"leia.txt"},
         4,
         {"leia.txt"}},
        {"a link in a folder's place is not walked through",
         Put::Link,
         "dados",
         {},
         {"dados/mapa.bin", "dados/sons/trilha.ogg"},
         3,
         {}},
        {"a folder where a file was is not the game's",
         Put::Folder,
         "Jogar.exe",
         {},
         {"Jogar.exe"},
         4,
         {"Jogar.exe"}},
        {"a file where a folder was is not walked through",
         Put::PlainFile,
         "dados/sons",
         {},
         {"dados/sons/trilha.ogg"},
         4,
         {}},
        // The read-only file is marked first: its mark is taken back and its attribute put back.
        {"a file in use stops everything",
         Put::HeldOpen,
         "dados/mapa.bin",
         {"dados/mapa.bin"},
         {},
         0,
         kFiles},
    };
    for (const Changed& c : cases) {
        SCOPED_TRACE(c.what);
        const Installation installation;
        std::map<fs::path, std::string> outside;
        {
            const UniqueHandle held = Apply(installation, c.put, c.name);
            outside = Contents(installation.Outside());
            const RecordedRemoval::FilesResult result = installation.RemoveFiles();
            EXPECT_EQ(result.inUse, c.inUse);
            EXPECT_EQ(result.notOurs, c.notOurs);
            EXPECT_TRUE(result.cannotRemove.empty()) << result.cannotRemove.front();
            EXPECT_EQ(result.removed, c.removed);
        }
        for (const std::string& name : kFiles) {
            const bool stays = std::find(c.staying.begin(), c.staying.end(), name) != c.staying.end();
            const bool throughLink =
                std::find(c.notOurs.begin(), c.notOurs.end(), name) != c.notOurs.end() && !stays;
            if (throughLink)
                continue; // what stands there now is not the game's; the outside is checked below
            EXPECT_EQ(fs::exists(fs::symlink_status(At(installation.Root(), name))), stays) << name;
        }
        EXPECT_EQ(Contents(installation.Outside()), outside);
        if (c.removed == 0) {
            EXPECT_TRUE(ReadOnly(At(installation.Root(), "somente-leitura.txt")));
            EXPECT_EQ(Read(At(installation.Root(), "somente-leitura.txt")), "installed somente-leitura.txt");
        }
    }
}

TEST(RecordedRemoval, RemovesTheRecordedFoldersOnlyWhenEmpty) {
    const struct {
        const char* what;
        Put put;
        std::string name;
        Names kept;
    } cases[] = {
        {"all emptied", Put::AsInstalled, "", {}},
        {"the player's file below keeps both", Put::PlainFile, "dados/sons/meu.sav", {"dados/sons", "dados"}},
        {"a link in a folder's place is kept, not removed", Put::Link, "dados/sons", {"dados/sons", "dados"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Installation installation;
        Apply(installation, c.put, c.name);
        const RecordedRemoval::FoldersResult result = installation.RemoveFilesAndFolders();
        EXPECT_EQ(result.kept, c.kept);
        EXPECT_TRUE(result.cannotRemove.empty());
        for (const std::string& name : kFolders) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
            EXPECT_EQ(fs::exists(fs::symlink_status(At(installation.Root(), name))), kept) << name;
        }
        EXPECT_EQ(Read(installation.Outside() / L"alheio.txt"), "not the game's");
    }
}

} // namespace
