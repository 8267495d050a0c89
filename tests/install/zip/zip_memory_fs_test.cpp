// The file system held in memory answers the reader as Windows would where Linux answers otherwise; the
// extraction's own tests show that it makes the same tree as the disk everywhere else.
#include "install/zip/zip_file.h"
#include "install/zip/zip_memory_fs.h"
#include "tests/install/zip/zip_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ziptest;
using Kind = zip::MemoryFileSystem::Kind;

namespace {

const std::filesystem::path kTarget = "install";

// The error text, or "" on success.
std::string ExtractInto(zip::MemoryFileSystem& files, const std::string& archive) {
    // The source gets only a pointer and a length into the archive's own buffer, so that string
    // has to outlive it; the caller's argument does so for the whole call.
    zip::MemoryZipSource source({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
    try {
        TZipFile::ExtractZipFile(source, files, kTarget);
        return "";
    } catch (const EZipError& e) {
        // Only an EZipError is turned into text. An exception of another type passes through and
        // fails the test, so it is not mistaken for an error the archive caused.
        return e.what();
    }
}

// Spells a path as the error messages quote it: the target, one separator, then the name with each
// slash made native. Dividing by "" is what adds the separator after the target, so
// "deep/Jogar.exe" gives install\deep\Jogar.exe on Windows and install/deep/Jogar.exe on Linux.
std::string Below(const std::string& path) {
    std::string text = (kTarget / "").string();
    for (const char c : path)
        text += c == '/' ? static_cast<char>(std::filesystem::path::preferred_separator) : c;
    return text;
}

// Marks the entry as made on MS-DOS, whose attributes sit in the low byte of the external
// attributes: 0x01 is read-only, 0x20 is archive, and 0x21 is both.
Entry MsDos(std::string name, std::string data, std::uint8_t attributes) {
    Entry e = File(std::move(name), std::move(data));
    e.madeBy = kMadeByMsDos;
    e.externalAttributes = attributes;
    return e;
}

TEST(MemoryFileSystem, AnswersAsWindowsWould) {
    struct Case {
        const char* title;
        std::vector<std::string> links;
        std::vector<Entry> entries;
        std::string error; // its start; "" for success
        std::map<std::string, Kind> items;
    };
    // The order of entries within a case matters: what precedes the refused entry stays extracted
    // and has to appear in the expected items, as a.txt does beside the link "sub".
    const Case cases[] = {
        {"a read-only file is not replaced",
         {},
         {MsDos("a.txt", "first", 0x01), File("a.txt", "second")},
         "Cannot create file \"" + Below("a.txt") + "\". ",
         {{"a.txt", Kind::File}}},
        {"a name Windows refuses",
         {},
         {File("ok.txt", "1"), File("what?.txt", "2")},
         "Cannot create file \"" + Below("what?.txt") + "\". ",
         {{"ok.txt", Kind::File}}},
        {"a folder name Windows refuses", {}, {File("a*/b.txt", "b")}, "Cannot create file \"", {}},
        {"a link in a folder's place",
         {"sub"},
         {File("a.txt", "alpha"), File("sub/evil.txt", "evil")},
         "\"" + Below("sub") + "\" is a link or junction: nothing is extracted through it",
         {{"a.txt", Kind::File}, {"sub", Kind::Link}}},
        {"a link in a file's place deeper down",
         {"deep/Jogar.exe"},
         {File("deep/Jogar.exe", "evil")},
         "\"" + Below("deep/Jogar.exe") + "\" is a link or junction",
         {{"deep", Kind::Folder}, {"deep/Jogar.exe", Kind::Link}}},
        {"a file where a folder is",
         {},
         {File("x/", "", 0), File("x", "file")},
         "Cannot create file",
         {{"x", Kind::Folder}}},
        {"links the archive does not name",
         {"other"},
         {File("a.txt", "alpha")},
         "",
         {{"a.txt", Kind::File}, {"other", Kind::Link}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zip::MemoryFileSystem files;
        // The links are planted before the extraction starts, so the reader meets them as things
        // already in the target.
        for (const std::string& link : c.links)
            files.PlantLink(link);
        const std::string error = ExtractInto(files, Build(c.entries));
        // Only the start is compared, because the system's own wording may follow. With an
        // expected "" this check passes for whatever text came back, so the next one is needed to
        // catch an unexpected error.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(error.empty(), c.error.empty()) << error;
        std::map<std::string, Kind> kinds;
        for (const auto& [path, item] : files.Items())
            kinds[path] = item.kind;
        // Comparing whole maps also catches an item too many, such as a file written through a
        // link or left behind by a refused entry.
        EXPECT_EQ(kinds, c.items);
        // This holds for the failing cases too: handles have to be closed while the exception
        // unwinds.
        EXPECT_EQ(files.OpenHandles(), 0u);
    }
}

TEST(MemoryFileSystem, KeepsSizesTimesAndAttributesOfWhatWasWritten) {
    zip::MemoryFileSystem files;
    Entry unix = File("data/unix.bin", std::string(300000, 'u'), 0);
    Entry replaced = MsDos("data/twice.txt", "first", 0x20);
    ASSERT_EQ(ExtractInto(files, Build({unix, replaced, MsDos("Jogar.exe", "game", 0x21),
                                        File("data/twice.txt", "second, longer")})),
              "");
    const auto items = files.Items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items.at("data").kind, Kind::Folder);
    EXPECT_EQ(items.at("data/unix.bin").size, 300000u);
    EXPECT_EQ(items.at("data/unix.bin").attributes, 0u);
    // The later entry replaced the file whole: its size, and none of the earlier one's attributes.
    EXPECT_EQ(items.at("data/twice.txt").size, 14u);
    EXPECT_EQ(items.at("data/twice.txt").attributes, 0u);
    EXPECT_EQ(items.at("Jogar.exe").attributes, 0x21u);
    // The times are optional, so their presence is asserted before the lines below dereference
    // them.
    ASSERT_TRUE(items.at("Jogar.exe").times);
    EXPECT_EQ(items.at("Jogar.exe").times->year, 2021);
    EXPECT_EQ(items.at("Jogar.exe").times->minute, 30);
}

// What the reader promises never to ask for is a fault of the reader, told apart from any archive's.
TEST(MemoryFileSystem, RefusesNamesTheReaderNeverGivesAsItsFault) {
    zip::MemoryFileSystem files;
    const zip::SystemHandle target = files.OpenTargetFolder(kTarget);
    // The names cover the empty one, the dot steps, both separators, a trailing dot or blank, a
    // colon and a control character: the \t in the last is a tab, followed by "here".
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "x.", "x ", "a:b", "tab\there"}) {
        SCOPED_TRACE(name);
        const zip::PathText text = std::filesystem::path(name).native();
        EXPECT_THROW(files.CreateFileIn(target, text, kTarget / "x", kTarget / "x"), std::logic_error);
        EXPECT_THROW(files.OpenOrCreateFolder(target, text, kTarget / "x"), std::logic_error);
    }
    // The target's handle is given back before the count is read, so a handle left open by one of
    // the refused calls would show up there.
    files.CloseFolder(target);
    EXPECT_TRUE(files.Items().empty());
    EXPECT_EQ(files.OpenHandles(), 0u);
}

} // namespace
