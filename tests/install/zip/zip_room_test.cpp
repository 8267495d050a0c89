// The room an extraction needs, told before anything is written: what the files take, less the files of
// the same names they replace.
#include "install/zip/zip_directory.h"
#include "install/zip/zip_file.h"
#include "install/zip/zip_memory_fs.h"
#include "install/zip/zip_room.h"
#include "tests/install/zip/zip_writer.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace ziptest;

namespace {

std::vector<TZipHeader> Directory(const std::string& archive) {
    zip::MemoryZipSource source({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
    zip::ArchiveReader reader(source);
    return zip::ReadCentralDirectory(reader).entries;
}

void Put(const std::filesystem::path& path, std::size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// A reinstallation needs room only for what it adds: each file counts by its last entry, less the file of
// that name already there (names matched as Windows matches them); folders and other files count nothing.
TEST(ZipRoomTest, FilesCountByTheirLastEntryLessWhatTheyReplace) {
    testsupport::TemporaryFolder temp("zip-room");
    const std::filesystem::path target = temp.Path() / "game";
    Put(target / "a.txt", 100);
    Put(target / "sub" / "B.txt", 40);
    Put(target / "big.dat", 1000);         // replaced by a smaller file: frees room
    Put(target / "saves" / "slot1", 5000); // not in the package: stays, counts nothing
    std::filesystem::create_directories(target / "c.txt" / "inside"); // a folder where a file goes
    const std::string archive =
        Build({File("a.txt", std::string(300, 'a')), File("sub/b.txt", std::string(50, 'b')),
               File("c.txt", std::string(10, 'c')), File("big.dat", std::string(900, 'd')),
               File("A.TXT", std::string(200, 'a')), File("empty/", "")});
    const std::vector<TZipHeader> entries = Directory(archive);
    zip::SystemFileSystem files;
    // a.txt 200 - 100, c.txt 10, big.dat 900 - 1000; sub/b.txt 50 less B.txt's 40 where the disk matches
    // names as Windows does (Wine's drive too), and 50 where a file of the other case is another file.
#ifdef _WIN32
    EXPECT_EQ(zip::RoomNeeded(entries, target, files), 100u + 10u + 10u - 100u);
#else
    EXPECT_EQ(zip::RoomNeeded(entries, target, files), 100u + 50u + 10u - 100u);
#endif
    EXPECT_EQ(zip::RoomNeeded(entries, temp.Path() / "elsewhere", files), 200u + 50u + 10u + 900u);
}

TEST(ZipRoomTest, NothingIsWrittenWhenTheFilesDoNotFit) {
    struct Case {
        const char* title;
        std::vector<Entry> entries;
        std::uint64_t free;
        std::uint64_t needed; // 0: it fits
    };
    const Case cases[] = {
        {"exactly the room", {File("a", std::string(60, 'a')), File("b/c", std::string(40, 'c'))}, 100, 0},
        {"one byte short", {File("a", std::string(61, 'a')), File("b/c", std::string(40, 'c'))}, 100, 101},
        {"a later entry of one name replaces the earlier",
         {File("x", std::string(150, 'x')), File("X", std::string(90, 'x'))},
         100,
         0},
        {"stored data counts as it is extracted", {File("z", std::string(5000, 'z'))}, 4096, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string archive = Build(c.entries);
        zip::MemoryZipSource source({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
        zip::MemoryFileSystem files(c.free);
        if (c.needed == 0) {
            EXPECT_NO_THROW(TZipFile::ExtractZipFile(source, files, "install"));
            continue;
        }
        try {
            TZipFile::ExtractZipFile(source, files, "install");
            ADD_FAILURE() << "extracted";
        } catch (const EZipNotEnoughSpace& error) {
            EXPECT_EQ(error.needed(), c.needed);
            EXPECT_EQ(error.available(), c.free);
        }
        EXPECT_TRUE(files.Items().empty()) << "nothing is written";
    }
}

} // namespace
