/*
 * Checks zip extraction end to end against archives that the tests build in memory and often patch
 * byte by byte. Scratch gives a test a private folder with the archive beside the target, Extract
 * turns the reader's error into text, and the tests then look at what is on disk and what was
 * reported. The archives of the Cases table are extracted to disk and again into a memory file
 * system, and trees and errors must agree. Patch offsets assume the layout Build writes: local
 * headers first, then the central directory, then the end record.
 */
#include "install/zip/zip_file.h"
#include "install/zip/zip_memory_fs.h"
#include "tests/install/zip/file_facts.h"
#include "tests/install/zip/file_links.h"
#include "tests/install/zip/zip_writer.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <variant>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace ziptest;

namespace {

// Takes the text as UTF-8 on both platforms; a path made from a plain char string would be read in
// the system's code page on Windows.
fs::path U8(std::u8string_view text) {
    return fs::path(std::u8string(text));
}

// The reverse of U8: UTF-8 bytes in a plain string, for comparison with the reader's messages. On
// Windows path::string() would convert to the code page and could lose letters such as those of
// "ação.txt".
std::string Text(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Binary mode keeps line ends as they are on Windows. A file that cannot be opened gives an empty
// string, the same as an empty file, so where absence matters the caller checks for the file as
// well.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(Text(item.path().filename()));
    return names;
}

// A private folder holding the archive and the target folder "install"; anything else appearing in it
// was written outside the target.
class Scratch {
public:
    // The archive file does not exist before Put; a Listing of the root taken after it gives
    // exactly "Cliente.zip" and "install" if nothing escaped the target.
    Scratch() { fs::create_directories(target()); }
    fs::path target() const { return root() / "install"; }
    fs::path archive() const { return root() / "Cliente.zip"; }
    fs::path Put(const std::string& bytes) const {
        WriteAll(archive(), bytes);
        return archive();
    }
    fs::path root() const { return folder_.Path(); }

private:
    testsupport::TemporaryFolder folder_{"valdera-zip"};
};

// The error text, or "" on success.
std::string Extract(const fs::path& archive, const fs::path& target, const TZipProgressEvent& progress = {}) {
    // Takes EZipError alone: any other exception leaves the helper and fails the calling test.
    try {
        TZipFile::ExtractZipFile(archive, target, progress);
        return "";
    } catch (const EZipError& e) {
        return e.what();
    }
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Damages the first byte of the second local header's signature and leaves offsets alone. The
// search starts at 1 because the first header's signature stands at 0; central records have other
// bytes after "PK", so they are not found.
std::string SecondLocalHeaderOffsetPatched() {
    std::string zip = Build({File("a.txt", "alpha"), File("b.txt", "beta")});
    zip[zip.find("PK\x03\x04", 1)] = 'X';
    return zip;
}

// Sets the comment length, the last two bytes of the 22-byte end record, low byte first, then
// appends the comment. For 302 bytes (0x012E) it writes 0x2E and 0x01. The archive must have no
// comment yet, and the field holds at most 65535.
std::string WithComment(std::string zip, const std::string& comment) {
    const std::size_t end = EndRecordOffset(zip);
    zip[end + 20] = static_cast<char>(comment.size() & 0xFF);
    zip[end + 21] = static_cast<char>(comment.size() >> 8);
    return zip + comment;
}

// One stored block holding "hello", then a final block of the reserved type 3 (RFC 1951 §3.2.3).
const std::string kHelloThenBadBlock = std::string("\x00\x05\x00\xFA\xFF", 5) + "hello" + "\x07";

// Overwrites two bytes in place, low byte first: 0x0006 becomes 06 00. Both must lie inside the
// archive, as nothing here extends it.
void PutLe16(std::string& archive, std::size_t at, std::uint16_t value) {
    archive[at] = static_cast<char>(value & 0xFF);
    archive[at + 1] = static_cast<char>(value >> 8);
}

// Offsets in the first entry's local header, which Build puts at the start.
constexpr std::size_t kLocalMethod = 8;
constexpr std::size_t kLocalCrc = 14;
constexpr std::size_t kLocalCompressedSize = 18;
constexpr std::size_t kLocalUncompressedSize = 22;

// A local header's ZIP64 block, holding both sizes.
std::string Zip64LocalExtra(std::uint64_t uncompressed, std::uint64_t compressed) {
    // Four bytes of block header: the ZIP64 id 0x0001, then the length of what follows, 16 for two
    // 8-byte values. The format puts the uncompressed size first.
    std::string extra(4, '\0');
    PutLe16(extra, 0, 0x0001);
    PutLe16(extra, 2, 16);
    for (const std::uint64_t value : {uncompressed, compressed}) {
        for (int i = 0; i < 8; ++i)
            extra += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return extra;
}

// The first entry's local sizes moved into a ZIP64 block, the header's fields all ones.
std::string WithZip64LocalSizes(const Entry& entry, std::uint64_t uncompressed, std::uint64_t compressed) {
    // The block must be in the entry before Build, which lays out lengths and offsets around it;
    // the two 32-bit fields are then overwritten in place, which moves nothing. The central
    // directory keeps its ordinary sizes for the reader to compare.
    Entry e = entry;
    e.localExtra = Zip64LocalExtra(uncompressed, compressed);
    std::string zip = Build({e});
    PutLe32(zip, kLocalCompressedSize, 0xFFFFFFFF);
    PutLe32(zip, kLocalUncompressedSize, 0xFFFFFFFF);
    return zip;
}

// One archive and what its extraction must leave behind. ArchiveCases compares the error first,
// then the listed files, folders and absent names, and last the whole tree on disk with the tree
// in memory, which also covers items no list mentions.
struct Case {
    std::string title;
    // A function, so the archive is built when its case runs and the large ones are not all in
    // memory together.
    std::function<std::string()> archive;
    std::string error; // "" for success
    bool errorIsPrefix = false;
    std::vector<std::pair<std::u8string, std::string>> files; // under the target: content
    std::vector<std::u8string> folders;
    // Must not exist afterwards: what a failure deleted, never reached, or would have written
    // under another reading of a name.
    std::vector<std::u8string> absent;
};

// The content is always "x", as these cases are about how the name is read: as UTF-8 with flag
// 0x800, as code page 437 without it.
Entry Named(std::string name, std::uint16_t flag = 0) {
    Entry e = File(std::move(name), "x");
    e.flag = flag;
    return e;
}

const std::string kOverlapping = "Invalid zip file: entries overlap each other or the central directory";

// Many rows come from the small builders below, which put "a.txt" first and the entry to be
// refused second, so those also show that the earlier file stays on disk with its content.
std::vector<Case> Cases() {
    const std::string outside = "Entry \"";
    // The name must be a string literal: the case keeps the pointer and reads it when the archive
    // is built, after this function has returned. The absent "evil.txt" catches a reader that
    // strips the leading part of the name and extracts into the target instead of refusing.
    auto escaping = [&](const char* name) {
        return Case{name,
                    [name] {
                        return Build({File("a.txt", "alpha"), File(name, "evil")});
                    },
                    outside,
                    true,
                    {{u8"a.txt", "alpha"}},
                    {},
                    {u8"evil.txt"}};
    };
    // These characters cannot stand in a Windows file name, and the reader refuses them on other
    // systems too. The title is separate because the name may hold control characters.
    auto forbidden = [](const char* title, std::string name) {
        return Case{title,
                    [name] {
                        return Build({File("a.txt", "alpha"), File(name, "bad")});
                    },
                    "Invalid characters in path",
                    false,
                    {{u8"a.txt", "alpha"}},
                    {},
                    {}};
    };
    // Refused before anything of the entry is written; the earlier entry stays.
    auto unwritable = [](std::string name, std::string error) {
        return Case{name,
                    [name] {
                        return Build({File("a.txt", "alpha"), File(name, "device")});
                    },
                    error,
                    false,
                    {{u8"a.txt", "alpha"}},
                    {},
                    {}};
    };
    // A device name counts with an extension, in either case and inside a folder, as "aux.txt" and
    // "sub/lpt9.dat" below show.
    auto device = [&](std::string name) {
        return unwritable(name, "Entry \"" + name + "\" is named like a Windows device");
    };
    // On Windows "x." and "x " would both become "x". The rule holds for a folder part as well:
    // "sub./y.txt".
    auto trailing = [&](std::string name) {
        return unwritable(name, "Entry \"" + name +
                                    "\" has a name part ending in a dot or blank, which Windows drops");
    };
    const std::string text(5000, 't');
    // 1,700,000 bytes: the random parts hardly shrink and keep the compressed data near a million
    // bytes, while the run of 'z' in the middle expands 700,000 bytes from very little.
    const std::string large = RandomBytes(700000, 3) + std::string(700000, 'z') + RandomBytes(300000, 4);
    return {
        {"three entries",
         [] {
             // The third argument is the method, 0 for stored data; without it File deflates,
             // method 8. A name ending in "/" makes a folder entry.
             return Build({File("a.txt", "alpha", 0), File("sub/b.txt", "beta"), File("empty/", "", 0)});
         },
         "",
         false,
         {{u8"a.txt", "alpha"}, {u8"sub/b.txt", "beta"}},
         {u8"sub", u8"empty"},
         {}},
        {"no entries", [] { return Build({}); }, "", false, {}, {}, {}},
        {"archive comment",
         [] { return WithComment(Build({File("a.txt", "alpha")}), std::string(300, 'c') + "PK"); },
         "",
         false,
         {{u8"a.txt", "alpha"}},
         {},
         {}},
        // As bsdtar pads its output into a pipe to whole blocks.
        {"zero bytes of padding after the end record",
         [] { return Build({File("a.txt", "alpha")}) + std::string(10240 - 140, '\0'); },
         "",
         false,
         {{u8"a.txt", "alpha"}},
         {},
         {}},
        {"0 bytes", [] { return std::string(); }, "Stream read error", false, {}, {}, {}},
        {"cut short",
         [] {
             // The first half holds no end record, so the reader finds no directory to start from
             // and has written nothing when it fails.
             const std::string z = Build({File("a.txt", "alpha"), File("b.txt", "beta")});
             return z.substr(0, z.size() / 2);
         },
         "Error reading zip file",
         false,
         {},
         {},
         {u8"a.txt"}},
        {"not a zip",
         [] { return std::string("<html><body>502 Bad Gateway</body></html>\n"); },
         "Error reading zip file",
         false,
         {},
         {},
         {}},
        {"directory cut short",
         [] {
             std::string z = Build({File("a.txt", "alpha")});
             // Points the directory offset, at 16 in the end record, 10 bytes before the archive's
             // end, where a 46-byte central record cannot fit.
             PutLe32(z, EndRecordOffset(z) + 16, static_cast<std::uint32_t>(z.size() - 10));
             return z;
         },
         "Error reading zip file",
         false,
         {},
         {},
         {u8"a.txt"}},
        {"central signature",
         [] {
             std::string z = Build({File("a.txt", "alpha"), File("b.txt", "beta")});
             // A central record is 46 bytes plus its name, here 5, so this hits the first byte of
             // the second record's signature. The first record is intact, yet a.txt must not
             // appear: the directory is read whole before extraction begins.
             z[CentralDirectoryOffset(z) + 46 + 5] = 'X';
             return z;
         },
         "Invalid Zip Central Header signature",
         false,
         {},
         {},
         {u8"a.txt"}},
        // Every local header is read before anything is written.
        {"local signature",
         SecondLocalHeaderOffsetPatched,
         "Invalid Zip Local Header signature",
         false,
         {},
         {},
         {u8"a.txt", u8"b.txt"}},
        {"zip64 marker",
         [] {
             std::string z = Build({File("a.txt", "alpha")});
             // All ones in the directory offset is the ZIP64 marker, and this archive has no ZIP64
             // record that could hold the real value.
             PutLe32(z, EndRecordOffset(z) + 16, 0xFFFFFFFF);
             return z;
         },
         "ZIP64 archives are not supported",
         false,
         {},
         {},
         {u8"a.txt"}},
        {"zip64 end record and locator beside valid fields",
         [] {
             return WithZip64EndRecord(Build({File("a.txt", "alpha"), File("b.txt", "beta", 0)}));
         },
         "",
         false,
         {{u8"a.txt", "alpha"}, {u8"b.txt", "beta"}},
         {},
         {}},
        {"zip64 entry count",
         [] {
             std::string z = WithZip64EndRecord(Build({File("a.txt", "alpha")}));
             PutLe32(z, EndRecordOffset(z) + 8, 0xFFFFFFFF); // both 16-bit counts
             return z;
         },
         "ZIP64 archives are not supported",
         false,
         {},
         {},
         {u8"a.txt"}},
        // Without a locator 65535 is a count like any other: here it is one the directory does not hold.
        {"65535 entries without zip64 records",
         [] {
             std::string z = Build({File("a.txt", "alpha")});
             // One write covers both counts, at 8 and 10 in the end record; the directory holds
             // one entry, so the reader finds no second record.
             PutLe32(z, EndRecordOffset(z) + 8, 0xFFFFFFFF);
             return z;
         },
         "Error reading zip file",
         false,
         {},
         {},
         {u8"a.txt"}},
        {"zip64 marker in an entry's size",
         [] {
             std::string z = Build({File("a.txt", "alpha")});
             PutLe32(z, CentralDirectoryOffset(z) + 24, 0xFFFFFFFF);
             return z;
         },
         "ZIP64 archives are not supported",
         false,
         {},
         {},
         {u8"a.txt"}},
        escaping("../evil.txt"),
        escaping("..\\evil.txt"),
        escaping("sub/../../evil.txt"),
        escaping("sub/... /../evil.txt"),
        escaping("/evil.txt"),
        escaping("\\evil.txt"),
        escaping("C:/evil.txt"),
        escaping("c:evil.txt"),
        escaping("\\\\?\\C:\\evil.txt"),
        {"dot-dot staying inside",
         [] {
             // The reader resolves a name before judging it: "sub/../inside.txt" is "inside.txt"
             // in the target, whereas "sub/../../evil.txt" above climbs out.
             return Build({File("sub/../inside.txt", "in"), File("./dot.txt", "d")});
         },
         "",
         false,
         {{u8"inside.txt", "in"}, {u8"dot.txt", "d"}},
         {},
         {}},
        forbidden("less-than", "a<b.txt"),
        forbidden("greater-than", "a>b.txt"),
        forbidden("quotation mark", "say\"hi\".txt"),
        forbidden("vertical bar", "a|b.txt"),
        forbidden("tab", "a\tb.txt"),
        forbidden("code 1 in a folder", std::string("sub\x01/b.txt")),
        device("NUL"),
        device("aux.txt"),
        device("COM1"),
        device("sub/lpt9.dat"),
        unwritable("a.txt:stream", "Invalid characters in path"),
        trailing("x."),
        trailing("x "),
        trailing("sub./y.txt"),
        unwritable("sub/..", "Entry \"sub/..\" names the target folder itself, not a file in it"),
        unwritable(Repeat("d/", 129) + "x.txt",
                   "Entry \"" + Repeat("d/", 129) +
                       "x.txt\" lies deeper in folders than Windows programs can reach"),
        {"128 folder levels",
         [] { return Build({File(Repeat("d/", 128) + "x.txt", "x")}); },
         "",
         false,
         {},
         {},
         {}},
        {"utf-8 names",
         [] {
             // C3 A7, C3 A3 and C3 B1 are the UTF-8 forms of ç, ã and ñ. Read as code page 437,
             // each would turn into two characters, and the expected files would be missing.
             return Build({Named("a\xC3\xA7\xC3\xA3o.txt", 0x800), Named("pasta/\xC3\xB1.txt", 0x800)});
         },
         "",
         false,
         {{u8"ação.txt", "x"}, {u8"pasta/ñ.txt", "x"}},
         {},
         {}},
        {"code page 437", [] { return Build({Named("\x87.txt")}); }, "", false, {{u8"ç.txt", "x"}}, {}, {}},
        // Python's zipfile flags only the names beyond ASCII: with the flagged ones all ASCII, every name
        // reads alike either way, and the unflagged one as code page 437.
        {"ascii names with the utf-8 flag beside one without",
         [] {
             return Build({Named("a.txt", 0x800), Named("\x87.txt")});
         },
         "",
         false,
         {{u8"a.txt", "x"}, {u8"ç.txt", "x"}},
         {},
         {}},
        // A name stored in a legacy code page (Windows-1252 here), in both headers as Info-ZIP's zip writes
        // it: the field's name, not the code page 437 reading of the stored bytes.
        {"unicode path field",
         [] {
             Entry e = Named("\xFCn\xEF.txt");
             // The CRC-32 is taken over the stored name bytes, not over the UTF-8 name in the
             // field; the match shows that the field belongs to this name.
             e.localExtra = UnicodePathExtra("\xC3\xBCn\xC3\xAF.txt", Crc32("\xFCn\xEF.txt"));
             e.centralExtra = e.localExtra;
             return Build({e});
         },
         "",
         false,
         {{u8"ünï.txt", "x"}},
         {},
         {u8"ⁿn∩.txt"}},
        {"unicode path field of another name",
         [] {
             Entry e = Named("\xFCn\xEF.txt");
             // The checksum is that of "y.txt", as if the entry had been renamed by a tool that
             // left the field alone. The field is ignored, and FC and EF are read as code page
             // 437, giving ⁿ and ∩.
             e.localExtra = UnicodePathExtra("\xC3\xBCn\xC3\xAF.txt", Crc32("y.txt"));
             e.centralExtra = e.localExtra;
             return Build({e});
         },
         "",
         false,
         {{u8"ⁿn∩.txt", "x"}},
         {},
         {u8"ünï.txt"}},
        {"unicode path field spelling an ascii name as it is",
         [] {
             Entry e = Named("leia.txt");
             e.localExtra = UnicodePathExtra("leia.txt", Crc32("leia.txt"));
             e.centralExtra = e.localExtra;
             return Build({e});
         },
         "",
         false,
         {{u8"leia.txt", "x"}},
         {},
         {}},
        {"method 12",
         [] {
             // The method is looked up when the entry's turn comes: a.txt is extracted by then,
             // and b.txt is not created.
             return Build({File("a.txt", "alpha"), File("b.txt", "beta", 12)});
         },
         "Item not found",
         false,
         {{u8"a.txt", "alpha"}},
         {},
         {u8"b.txt"}},
        {"damaged deflate data",
         [] {
             // The entry declares the 11 bytes of "hello world", but its stream yields "hello" and
             // then a block type that does not exist. The five bytes decoded before the fault stay
             // on disk.
             Entry e = File("bad.bin", "hello world");
             e.storedData = kHelloThenBadBlock;
             return Build({e});
         },
         "data error",
         false,
         {{u8"bad.bin", "hello"}},
         {},
         {}},
        // Files of several output buffers are written while the next buffer is inflated.
        {"large deflated file",
         [large] {
             return Build({File("data/world.pak", large), File("after.txt", "after")});
         },
         "",
         false,
         {{u8"data/world.pak", large}, {u8"after.txt", "after"}},
         {},
         {}},
        {"large deflated file ending early",
         [large] {
             // Declares 3,400,000 bytes while the stream ends cleanly after 1,700,000, so the
             // error comes from the count of bytes and not from the decoder. What was decoded is
             // written before the failure.
             Entry e = File("world.pak", large + large);
             e.storedData = Deflate(large);
             return Build({e});
         },
         "Stream read error",
         false,
         {{u8"world.pak", large}},
         {},
         {}},
        {"deflate data ending early",
         [] {
             Entry e = File("short.txt", std::string(20, '5'));
             e.storedData = Deflate("0123456789");
             return Build({e});
         },
         "Stream read error",
         false,
         {{u8"short.txt", "0123456789"}},
         {},
         {}},
        {"stored data ending early",
         [] {
             Entry e = File("short.txt", "0123456789", 0);
             e.storedData = "01234";
             return Build({e});
         },
         "Stream read error",
         false,
         {},
         {},
         {}},
        {"crc mismatch",
         [] {
             // The data is intact and the checksum wrong by one bit. The earlier a.txt stays,
             // b.txt is gone once the mismatch is found, and c.txt is not left behind.
             Entry bad = File("b.txt", "beta");
             bad.crc = Crc32("beta") ^ 1;
             return Build({File("a.txt", "alpha"), bad, File("c.txt", "gamma")});
         },
         "CRC-32 mismatch",
         true,
         {{u8"a.txt", "alpha"}},
         {},
         {u8"b.txt", u8"c.txt"}},
        // Refused before anything is written, earlier entries included.
        {"one deflate stream named by 16 entries",
         [] {
             // 64 MiB of zeros (64 << 20) deflate to a small stream. With 15 more entries naming
             // it, the archive would grow to 16 × 64 MiB = 1 GiB on disk, which the overlap check
             // prevents.
             std::vector<Entry> entries{File("bomb0.bin", std::string(64 << 20, '\0'))};
             for (int i = 1; i < 16; ++i) {
                 Entry e = File("bomb" + std::to_string(i) + ".bin", "");
                 e.sameDataAs = 0;
                 entries.push_back(e);
             }
             return Build(entries);
         },
         kOverlapping,
         false,
         {},
         {},
         {u8"bomb0.bin", u8"bomb15.bin"}},
        {"two entries naming one local header",
         [] {
             Entry again = File("again.txt", "");
             again.sameDataAs = 1;
             return Build({File("first.txt", "1"), File("a.txt", "alpha"), again});
         },
         kOverlapping,
         false,
         {},
         {},
         {u8"first.txt", u8"a.txt", u8"again.txt"}},
        {"data reaching into the next local header",
         [] {
             std::string z = Build({File("a.txt", "alpha"), File("b.txt", "beta")});
             // Offset 20 of the central record is the compressed size. One byte too many makes
             // a.txt's data end inside the local header of b.txt, which follows it directly.
             PutLe32(z, CentralDirectoryOffset(z) + 20,
                     static_cast<std::uint32_t>(Deflate("alpha").size() + 1));
             return z;
         },
         kOverlapping,
         false,
         {},
         {},
         {u8"a.txt", u8"b.txt"}},
        {"data reaching into the central directory",
         [] {
             std::string z = Build({File("a.txt", "alpha", 0)});
             // "alpha" is stored in 5 bytes, so 6 takes in the first byte of the central
             // directory.
             PutLe32(z, CentralDirectoryOffset(z) + 20, 6);
             return z;
         },
         kOverlapping,
         false,
         {},
         {},
         {u8"a.txt"}},
        {"a local header inside another entry's data",
         [] {
             const std::string inner = Build({File("inner.txt", "x", 0)});
             // The stored data of outer.bin is a complete local header with its data, cut off
             // before inner's directory. It begins at 30 + 9 = 39, after outer.bin's own header
             // and name, so the second central record can be pointed at something well formed in
             // itself.
             std::string z = Build({File("outer.bin", inner.substr(0, CentralDirectoryOffset(inner)), 0),
                                    File("inner.txt", "x", 0)});
             // The second central header names the copy inside outer.bin's data, just after its own header.
             PutLe32(z, CentralDirectoryOffset(z) + 46 + 9 + 42, 30 + 9);
             return z;
         },
         kOverlapping,
         false,
         {},
         {},
         {u8"outer.bin", u8"inner.txt"}},
        // Declares 4 TiB: more than this machine's disk holds, whatever it is.
        {"more than the disk holds",
         [] {
             // 1024 entries of 0xFFFFFFFE bytes declare 4 TiB less 2 KiB. The size stays one below
             // the ZIP64 marker, and each entry has a stream of its own, so neither the ZIP64 nor
             // the overlap check stops the archive first.
             std::vector<Entry> entries;
             for (int i = 0; i < 1024; ++i) {
                 Entry e = File("huge" + std::to_string(i) + ".bin", "");
                 e.storedData = Deflate(std::string(1000, 'h'));
                 e.declaredSize = 0xFFFFFFFE;
                 entries.push_back(e);
             }
             return Build(entries);
         },
         "Not enough free space to extract into \"",
         true,
         {},
         {},
         {u8"huge0.bin"}},
        {"empty files",
         [] {
             return Build({File("zero-deflated", ""), File("zero-stored", "", 0)});
         },
         "",
         false,
         {{u8"zero-deflated", ""}, {u8"zero-stored", ""}},
         {},
         {}},
        {"data descriptor",
         [text] {
             Entry e = File("described.txt", text);
             // The CRC-32 and sizes follow the data in a descriptor. The second entry shows that
             // these bytes between the data and the next local header are accepted.
             e.dataDescriptor = true;
             return Build({e, File("next.txt", "next")});
         },
         "",
         false,
         {{u8"described.txt", text}, {u8"next.txt", "next"}},
         {},
         {}},
        // Streaming writers of ZIP64 (Python's zipfile into a pipe) mark the sizes and leave them to the
        // data descriptor.
        {"zip64 local header of a streaming writer",
         [text] {
             Entry e = File("streamed.txt", text);
             // With a data descriptor the zeros in the ZIP64 block mean that the sizes come later,
             // so they do not count as a disagreement with the directory's.
             e.dataDescriptor = true;
             return WithZip64LocalSizes(e, 0, 0);
         },
         "",
         false,
         {{u8"streamed.txt", text}},
         {},
         {}},
        {"zip64 local header with its sizes",
         [text] {
             const Entry e = File("sized.txt", text);
             return WithZip64LocalSizes(e, text.size(), Deflate(text).size());
         },
         "",
         false,
         {{u8"sized.txt", text}},
         {},
         {}},
        {"a later entry replaces an earlier one",
         [] {
             // "A/../a.txt" resolves to "a.txt", so two different stored names meet in one file,
             // and entry order decides.
             return Build({File("a.txt", "first"), File("A/../a.txt", "second")});
         },
         "",
         false,
         {{u8"a.txt", "second"}},
         {},
         {}},
    };
}

// What lies below a folder: folders and files by path ("/" between names), with the files' sizes.
using Tree = std::map<std::string, std::pair<bool, std::uint64_t>>; // folder or file, size

// Empty where the runtime cannot list the folder: under Wine its iterator loses its way in paths longer
// than 260 characters (the case of 128 folder levels).
std::optional<Tree> DiskTree(const fs::path& folder) {
    Tree tree;
    std::error_code error;
    // The iterator is advanced through increment(error) so that a failure ends the loop rather
    // than throwing; the error is then judged once, after the loop.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Paths relative to the folder, in UTF-8 and with "/" on both platforms, the form in which
        // the memory file system gives its own, so the two maps compare directly.
        const std::u8string path = it->path().lexically_relative(folder).generic_u8string();
        const bool isFolder = it->is_directory(error);
        tree[std::string(path.begin(), path.end())] = {isFolder, isFolder ? 0 : it->file_size(error)};
    }
#ifdef _WIN32
    // No tree at all, so the caller skips the comparison; elsewhere a failed listing counts as a
    // test failure.
    if (error) return std::nullopt;
#else
    if (error) ADD_FAILURE() << "listing " << Text(folder) << ": " << error.message();
#endif
    return tree;
}

Tree MemoryTree(const zip::MemoryFileSystem& files) {
    Tree tree;
    // The size is taken for folders too, so the comparison relies on it being 0 there, as DiskTree
    // enters it.
    for (const auto& [path, item] : files.Items())
        tree[path] = {item.kind == zip::MemoryFileSystem::Kind::Folder, item.size};
    return tree;
}

TEST(ZipExtract, ArchiveCases) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.title);
        Scratch scratch;
        const std::string archive = c.archive();
        const auto checkError = [&](const std::string& error) {
            if (c.errorIsPrefix) {
                EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
            } else {
                EXPECT_EQ(error, c.error);
            }
        };
        checkError(Extract(scratch.Put(archive), scratch.target()));
        // ReadAll gives "" for a missing file as well, so the existence check is what makes the
        // empty files in the table count.
        for (const auto& [name, content] : c.files) {
            const fs::path file = scratch.target() / U8(name);
            EXPECT_TRUE(fs::is_regular_file(file)) << Text(file);
            EXPECT_EQ(ReadAll(file), content) << Text(file);
        }
        for (const auto& name : c.folders)
            EXPECT_TRUE(fs::is_directory(scratch.target() / U8(name)));
        for (const auto& name : c.absent)
            EXPECT_FALSE(fs::exists(scratch.target() / U8(name))) << Text(U8(name));
        // Catches a write beside the target, such as "../evil.txt", which the checks inside the
        // target cannot see.
        EXPECT_EQ(Listing(scratch.root()), (std::set<std::string>{"Cliente.zip", "install"}));

        // Into a file system held in memory, the same extraction makes the same tree and fails the same way.
        zip::MemoryFileSystem memory(fs::space(scratch.target()).available);
        zip::MemoryZipSource source({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
        std::string memoryError;
        try {
            // The target folder is passed for its path; the files go into memory, which was given
            // the disk's free space so that the case larger than the disk fails there too.
            TZipFile::ExtractZipFile(source, memory, scratch.target());
        } catch (const EZipError& e) {
            memoryError = e.what();
        }
        checkError(memoryError);
        if (const auto disk = DiskTree(scratch.target())) {
            EXPECT_EQ(MemoryTree(memory), *disk);
        }
        // Holds after failures too: an extraction that stops early must close what it had open.
        EXPECT_EQ(memory.OpenHandles(), 0u);
    }
    // The absolute names did not reach the roots of this system either.
    EXPECT_FALSE(fs::exists("/evil.txt"));
    // On Windows this is the root of the drive; on other systems it is a relative path, below the
    // folder the test runs in.
    EXPECT_FALSE(fs::exists("C:/evil.txt"));
}

// Archives that common readers read in different ways, each refused before anything is written, with
// the error naming what disagreed.
TEST(ZipExtract, RefusesWhatReadersWouldReadDifferentlyBeforeWritingAnything) {
    using Layout = EZipLayoutMismatch::Field;
    using Header = EZipHeaderMismatch::Field;
    // The refusals of one entry's or name's own.
    enum class Entries { Encrypted, UnicodePath, MixedNameEncodings };
    struct Refusal {
        std::string title;
        std::function<std::string()> archive;
        // Which alternative is held tells which exception type is expected; a Layout value is no
        // match for a Header one even where their numbers are equal.
        std::variant<Layout, Header, Entries> field;
        std::string says; // part of the message
    };
    // Patches the first local header, at the archive's start, and leaves the central directory as
    // built, so the two disagree in exactly one field. The width must be 2 for the method, since a
    // four-byte write would run into the time field after it.
    const auto localPatched = [](std::size_t at, std::uint32_t value, int width) {
        return [=] {
            std::string zip = Build({File("a.txt", "alpha"), File("b.txt", "beta")});
            width == 2 ? PutLe16(zip, at, static_cast<std::uint16_t>(value)) : PutLe32(zip, at, value);
            return zip;
        };
    };
    // A name stored in a legacy code page ("Jogár.exe" in code page 437), as the fields are meant for.
    const auto unicodePaths = [](std::string local, std::string central) {
        return [=] {
            // An empty string leaves the field out of that header, so a row can rename the entry
            // in one header alone. Each checksum fits the stored name, so the fields count as
            // valid and the names themselves decide.
            Entry e = File("Jog\xA0r.exe", "game");
            if (!local.empty()) e.localExtra = UnicodePathExtra(local, Crc32("Jog\xA0r.exe"));
            if (!central.empty()) e.centralExtra = UnicodePathExtra(central, Crc32("Jog\xA0r.exe"));
            return Build({e});
        };
    };
    // Bit 0 of the flags means encrypted, and 0x0041 adds bit 6 for strong encryption. A local
    // value, when given, makes the local header differ from the directory; leia.txt goes first to
    // show that an earlier entry is not extracted either.
    const auto flagged = [](std::uint16_t central, std::optional<std::uint16_t> local) {
        return [=] {
            Entry e = File("Jogar.exe", "game");
            e.flag = central;
            e.localFlag = local;
            return Build({File("leia.txt", "leia"), e});
        };
    };
    const auto asciiNamed = [](std::string fieldName, std::uint32_t crc, bool local) {
        return [=] {
            Entry e = File("leia.txt", "game");
            (local ? e.localExtra : e.centralExtra) = UnicodePathExtra(fieldName, crc);
            return Build({e});
        };
    };
    const auto utf8Named = [](std::string name, std::optional<std::uint16_t> localFlag) {
        Entry e = File(std::move(name), "game");
        e.flag = 0x800;
        e.localFlag = localFlag;
        return e;
    };
    const auto endRecordPatched = [](std::size_t field, std::uint32_t value) {
        return [=] {
            std::string zip = Build({File("a.txt", "alpha"), File("b.txt", "beta")});
            // A four-byte write covers two neighbouring 16-bit fields: at 8, 0x00010001 sets both
            // entry counts to 1 although the directory holds two, and at 4 the value 1 sets this
            // disk's number to 1 and the directory's disk to 0.
            PutLe32(zip, EndRecordOffset(zip) + field, value);
            return zip;
        };
    };
    // Counts backwards from the ordinary end record, because the ZIP64 record and locator stand
    // directly before it while their distance from the start depends on the entries.
    const auto zip64Patched = [](std::size_t backFromEndRecord, std::uint32_t value) {
        return [=] {
            std::string zip = WithZip64EndRecord(Build({File("a.txt", "alpha")}));
            PutLe32(zip, EndRecordOffset(zip) - backFromEndRecord, value);
            return zip;
        };
    };
    // The locator has 20 bytes and the ZIP64 record 56 before it, so the record starts 76 bytes
    // before the end record. kZip64Record - 48 is therefore the record's directory offset,
    // kLocator - 8 the locator's pointer to the record, and kZip64Record - 4 the record's length
    // field, ordinarily 56 - 12 = 44.
    constexpr std::size_t kLocator = 20, kZip64Record = 56 + kLocator;
    // The positions in the messages follow from Build's layout. In the joined case a local header
    // with name and data takes 30 + 9 + 5 = 44 bytes, the central record 46 + 9 = 55, which ends
    // at 99, and the end record 22, in all 121; the second archive's end record starts at 121 + 99
    // = 220.
    const Refusal refusals[] = {
        // Equal sizes give both the same offsets: the last end record names the first archive's directory,
        // which other readers take for bytes before the second archive.
        {"two archives joined",
         [] { return Build({File("Jogar.exe", "first", 0)}) + Build({File("Jogar.exe", "other", 0)}); },
         Layout::DirectoryEnd,
         "the central directory's 1 entries end at byte 99, not where the end record starts (byte 220)"},
        {"an entry past the end record's count", endRecordPatched(8, 0x00010001), Layout::DirectoryEnd,
         "not where the end record starts"},
        {"the directory's size", endRecordPatched(12, 1), Layout::DirectorySize,
         "gives the central directory 1 bytes"},
        {"bytes after the end record other than padding",
         [] { return Build({File("a.txt", "alpha")}) + std::string(100, '\0') + "x"; }, Layout::ArchiveEnd,
         "end at byte 115, but the archive ends at byte 216 and not with padding"},
        {"a comment running past the end",
         [] {
             std::string zip = Build({File("a.txt", "alpha")}) + "short";
             // Five bytes follow the end record and the length says six, so the comment would end
             // one byte past the archive.
             PutLe16(zip, EndRecordOffset(zip) + 20, 6);
             return zip;
         },
         Layout::ArchiveEnd, "but the archive ends at byte"},
        {"a program before the first entry",
         [] { return Build({File("a.txt", "alpha")}, "MZ" + std::string(510, '\0')); },
         Layout::FirstLocalHeader, "512 bytes before the first local header"},
        {"bytes before an archive without entries", [] { return Build({}, "junk"); },
         Layout::FirstLocalHeader, "4 bytes"},
        {"another disk", endRecordPatched(4, 1), Layout::Disks, "other disks"},
        {"a zip64 end record naming another directory", zip64Patched(kZip64Record - 48, 7),
         Layout::Zip64EndRecord, "they place the central directory at different offsets"},
        {"a zip64 locator naming another record", zip64Patched(kLocator - 8, 3), Layout::Zip64EndRecord,
         "the locator points at no ZIP64 end record"},
        {"a zip64 end record with extensible data",
         [] { return WithZip64EndRecord(Build({File("a.txt", "alpha")}), "12345678"); },
         Layout::Zip64ExtensibleData, "the ZIP64 end record carries 8 bytes of extensible data"},
        // What Python's zipfile reads: the copy 56 bytes before the locator, and the directory it names.
        {"a second directory hidden in a zip64 end record",
         [] { return WithHiddenZip64Directory({File("leia.txt", "leia")}, {File("Jogar.exe", "evil")}); },
         Layout::Zip64ExtensibleData, "carries 111 bytes of extensible data"},
        {"a zip64 end record shorter than its fields", zip64Patched(kZip64Record - 4, 40),
         Layout::Zip64EndRecord, "does not end where the locator starts"},
        {"an encrypted entry", flagged(0x0001, std::nullopt), Entries::Encrypted,
         "Entry \"Jogar.exe\" is encrypted"},
        {"strong encryption", flagged(0x0041, std::nullopt), Entries::Encrypted, "is encrypted"},
        {"encrypted by its local header alone", flagged(0, 0x0001), Entries::Encrypted, "is encrypted"},
        {"a unicode path renaming an ascii name",
         [] {
             Entry e = File("leia.txt", "game");
             // The checksum fits and both headers agree, so the changed ASCII name is all that is
             // wrong: a reader that ignores the field would extract leia.txt, one that honours it
             // Jogar.exe.
             e.localExtra = UnicodePathExtra("Jogar.exe", Crc32("leia.txt"));
             e.centralExtra = e.localExtra;
             return Build({e});
         },
         Entries::UnicodePath,
         "Entry \"leia.txt\": a Unicode Path field in its central directory record names it \"Jogar.exe\""},
        {"a unicode path renaming an ascii name in the local header",
         asciiNamed("Jogar.exe", Crc32("leia.txt"), true), Entries::UnicodePath,
         "in its local header names it \"Jogar.exe\""},
        // Readers that do not check the field's CRC-32 would still take it.
        {"a unicode path of another crc renaming an ascii name", asciiNamed("Jogar.exe", 0, false),
         Entries::UnicodePath, "names it \"Jogar.exe\""},
        {"a unicode path spelling an ascii name in another case",
         asciiNamed("LEIA.TXT", Crc32("leia.txt"), false), Entries::UnicodePath, "names it \"LEIA.TXT\""},
        {"two unicode paths naming one entry differently",
         [] {
             Entry e = File("Jog\xA0r.exe", "game");
             // Both fields fit the stored name. The first spells it as code page 437 does,
             // Jogár.exe; the second gives another name, and readers may differ in which one they
             // take.
             e.centralExtra = UnicodePathExtra("Jog\xC3\xA1r.exe", Crc32("Jog\xA0r.exe")) +
                              UnicodePathExtra("evil.exe", Crc32("Jog\xA0r.exe"));
             e.localExtra = e.centralExtra;
             return Build({e});
         },
         Entries::UnicodePath, "names it \"evil.exe\""},
        {"a utf-8 name beyond ascii beside a name without the flag",
         [utf8Named] {
             return Build({utf8Named("Jog\xC3\xA1r.exe", std::nullopt), File("leia.txt", "leia")});
         },
         Entries::MixedNameEncodings,
         "Entry \"Jogár.exe\" is marked as a UTF-8 name while entry \"leia.txt\" is not"},
        {"a utf-8 name whose local header lacks the flag",
         [utf8Named] {
             // The second entry's bytes C3 A1 are á in UTF-8 but ├í in code page 437, so its two
             // headers give two names; the message shows the unflagged reading.
             return Build({utf8Named("leia.txt", std::nullopt), utf8Named("Jog\xC3\xA1r.exe", 0)});
         },
         Entries::MixedNameEncodings, "while entry \"Jog├ír.exe\" is not"},
        {"a local header naming another file",
         [] {
             Entry e = File("a.txt", "alpha");
             e.localName = "b.txt";
             return Build({File("first.txt", "1"), e});
         },
         Header::Name,
         "Entry \"a.txt\": its local header and the central directory disagree on the name (\"b.txt\" in the "
         "local header, \"a.txt\" in the directory)"},
        {"a local header naming a longer name",
         [] {
             Entry e = File("Jogar.exe", "game");
             e.localName = "Jogar.exe.old";
             return Build({e});
         },
         Header::Name, "\"Jogar.exe.old\" in the local header"},
        {"a unicode path in the local header only", unicodePaths("evil.exe", ""), Header::Name,
         "\"evil.exe\" in the local"},
        {"a unicode path in the directory only", unicodePaths("", "evil.exe"), Header::Name,
         "\"evil.exe\" in the directory"},
        {"unicode paths that disagree", unicodePaths("a.exe", "b.exe"), Header::Name,
         "\"a.exe\" in the local header"},
        {"the method", localPatched(kLocalMethod, 0, 2), Header::Method,
         "(0 in the local header, 8 in the directory)"},
        {"the compressed size", localPatched(kLocalCompressedSize, 1, 4), Header::CompressedSize,
         "(1 in the local header"},
        {"the uncompressed size", localPatched(kLocalUncompressedSize, 9, 4), Header::UncompressedSize,
         "(9 in the local"},
        {"the crc", localPatched(kLocalCrc, 0x1234ABCD, 4), Header::Crc32,
         "(0x1234ABCD in the local header, 0x" +
             [] {
                 char hex[9];
                 std::snprintf(hex, sizeof hex, "%08X", Crc32("alpha"));
                 return std::string(hex);
             }() +
             " in the directory)"},
        {"a crc beside the data descriptor flag",
         [] {
             Entry e = File("a.txt", "alpha");
             e.dataDescriptor = true;
             std::string zip = Build({e});
             // With a descriptor the local CRC-32 may be left at 0; a value that is set must still
             // agree with the directory's.
             PutLe32(zip, kLocalCrc, Crc32("alpha") ^ 1);
             return zip;
         },
         Header::Crc32, "in the local header"},
        {"a zip64 local size",
         [] {
             const std::string text(100, 't');
             return WithZip64LocalSizes(File("sized.txt", text), text.size() + 1, Deflate(text).size());
         },
         Header::UncompressedSize, "(101 in the local header, 100 in the directory)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.title);
        Scratch scratch;
        // Counts progress reports, which must stay at zero: a refusal comes before the first entry
        // is taken up.
        int reports = 0;
        try {
            TZipFile::ExtractZipFile(
                scratch.Put(r.archive()), scratch.target(),
                [&](const TZipFile&, const fs::path&, TZipHeader, std::int64_t) { ++reports; });
            ADD_FAILURE() << "extracted";
        } catch (const EZipLayoutMismatch& e) {
            // An assertion, since std::get on the wrong alternative would throw; it also ends the
            // test at once, so later rows are not run after such a mismatch.
            ASSERT_TRUE(std::holds_alternative<Layout>(r.field)) << e.what();
            EXPECT_EQ(e.field(), std::get<Layout>(r.field)) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        } catch (const EZipHeaderMismatch& e) {
            ASSERT_TRUE(std::holds_alternative<Header>(r.field)) << e.what();
            EXPECT_EQ(e.field(), std::get<Header>(r.field)) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        } catch (const EZipEncryptedEntry& e) {
            // Compares the variants as wholes: if the row expects a Layout or Header value, they
            // are unequal and the check fails without an exception.
            EXPECT_EQ(r.field, decltype(r.field)(Entries::Encrypted)) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        } catch (const EZipUnicodePathMismatch& e) {
            EXPECT_EQ(r.field, decltype(r.field)(Entries::UnicodePath)) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        } catch (const EZipMixedNameEncodings& e) {
            EXPECT_EQ(r.field, decltype(r.field)(Entries::MixedNameEncodings)) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        } catch (const EZipError& e) {
            // Handlers are tried in order, so this general one stands last and takes what none of
            // the specific types above matched.
            ADD_FAILURE() << "another error: " << e.what();
        }
        EXPECT_EQ(reports, 0);
        EXPECT_TRUE(fs::is_empty(scratch.target()));
        EXPECT_EQ(Listing(scratch.root()), (std::set<std::string>{"Cliente.zip", "install"}));
    }
}

// Into a folder the caller holds open: the folder held gets the files, not one put in its path's place since,
// and the caller's handle stays open.
TEST(ZipExtract, IntoAHeldFolderNotWhatItsPathLeadsToLater) {
    Scratch scratch;
    const fs::path archive = scratch.Put(Build({File("a.txt", "alpha"), File("sub/b.txt", "beta")}));
#ifdef _WIN32
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and FILE_SHARE_DELETE lets the
    // rename below go through while the handle is open.
    const HANDLE opened =
        CreateFileW(scratch.target().c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    const auto held = reinterpret_cast<zip::SystemHandle>(opened);
#else
    const int held = ::open(scratch.target().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
#endif
    const fs::path moved = scratch.root() / "moved";
    fs::rename(scratch.target(), moved);
    // A new, empty folder now stands at the old path. Files opened by path would land in it; files
    // opened relative to the handle land in "moved".
    fs::create_directories(scratch.target());

    const auto source = zip::OpenArchive(archive);
    EXPECT_NO_THROW(TZipFile::ExtractZipFile(*source, held, scratch.target()));
    EXPECT_EQ(ReadAll(moved / "a.txt"), "alpha");
    EXPECT_EQ(ReadAll(moved / "sub" / "b.txt"), "beta");
    EXPECT_TRUE(fs::is_empty(scratch.target()));
#ifdef _WIN32
    // A handle can be closed once, so success here shows that the extraction did not close one it
    // does not own.
    EXPECT_TRUE(CloseHandle(opened));
#else
    EXPECT_EQ(::close(held), 0);
#endif
}

TEST(ZipExtract, ReplacesAnEarlierInstallationAndLeavesOtherFiles) {
    Scratch scratch;
    fs::create_directories(scratch.target() / "sub");
    // Longer than the new content, so bytes of the old file left after "beta" would show in the
    // comparison.
    WriteAll(scratch.target() / "sub" / "b.txt", std::string(10000, 'o'));
    WriteAll(scratch.target() / "saved.dat", "progress");
    const std::string error =
        Extract(scratch.Put(Build({File("a.txt", "alpha"), File("sub/b.txt", "beta")})), scratch.target());
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadAll(scratch.target() / "sub" / "b.txt"), "beta");
    EXPECT_EQ(ReadAll(scratch.target() / "saved.dat"), "progress");
}

// As on Windows, whatever the system's own rule: the first spelling names the file and the folder.
TEST(ZipExtract, NamesDifferingOnlyInCaseShareOneFileTheLaterEntryWinning) {
    Scratch scratch;
    auto utf8 = [](std::string name, std::string data) {
        Entry e = File(std::move(name), std::move(data));
        e.flag = 0x800;
        return e;
    };
    // C3 A7 is ç and C3 87 is Ç, so the comparison must fold case beyond ASCII. Five entries leave
    // three files: Data/a.txt, Data/B.txt and xç.txt.
    const std::string zip =
        Build({utf8("Data/a.txt", "first"), utf8("DATA/A.TXT", "second"), utf8("data/B.txt", "b"),
               utf8("x\xC3\xA7.txt", "lower"), utf8("X\xC3\x87.TXT", "upper")});
    ASSERT_EQ(Extract(scratch.Put(zip), scratch.target()), "");
    // Later spellings must not rename anything: "DATA" and "data" go into "Data", and A.TXT
    // overwrites a.txt while the old name stays.
    EXPECT_EQ(Listing(scratch.target()), (std::set<std::string>{"Data", "x\xC3\xA7.txt"}));
    EXPECT_EQ(Listing(scratch.target() / "Data"), (std::set<std::string>{"a.txt", "B.txt"}));
    EXPECT_EQ(ReadAll(scratch.target() / "Data" / "a.txt"), "second");
    EXPECT_EQ(ReadAll(scratch.target() / U8(u8"xç.txt")), "upper");
}

// Links planted in the install folder by someone who may write there, pointing beside it (at "outside"
// and "outside.txt" in the scratch folder). Whatever the archive names, nothing outside changes.
TEST(ZipExtract, NothingIsCreatedWrittenOrRemovedThroughLinks) {
    struct LinkCase {
        const char* title;
        std::vector<std::pair<const char*, const char*>> links; // below the target -> in the scratch folder
        std::vector<Entry> entries;
        std::string refused; // the link the error names, below the target; "" for success
        std::vector<const char*> extracted;
    };
    const LinkCase cases[] = {
        {"a folder",
         {{"sub", "outside"}},
         {File("a.txt", "alpha"), File("sub/evil.txt", "evil")},
         "sub",
         {"a.txt"}},
        {"a file", {{"Jogar.exe", "outside.txt"}}, {File("Jogar.exe", "evil")}, "Jogar.exe", {}},
        {"a folder deeper down",
         {{"deep/sub", "outside"}},
         {File("deep/x.txt", "x"), File("deep/sub/evil.txt", "evil")},
         "deep/sub",
         {"deep/x.txt"}},
        {"a folder entry below a link", {{"sub", "outside"}}, {File("sub/new/", "", 0)}, "sub", {}},
        {"a file yet to be made", {{"new.txt", "missing.txt"}}, {File("new.txt", "evil")}, "new.txt", {}},
        {"a folder of the target itself", {{"self", "install"}}, {File("self/x.txt", "x")}, "self", {}},
        {"links the archive does not name",
         {{"other", "outside"}, {"other.txt", "outside.txt"}},
         {File("a.txt", "alpha"), File("sub/b.txt", "beta")},
         "",
         {"a.txt", "sub/b.txt"}},
    };
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Wine shows a link to a file as the file itself, to every query a program can make: only Windows
        // itself, which opens the link under FILE_OPEN_REPARSE_POINT, can refuse it.
        const bool toFile = !c.links.empty() && std::string(c.links[0].second) == "outside.txt";
        if (toFile && !c.refused.empty() && !SeesLinksToFiles()) continue;
        Scratch scratch;
        fs::create_directories(scratch.root() / "outside");
        WriteAll(scratch.root() / "outside" / "keep.txt", "keep");
        WriteAll(scratch.root() / "outside.txt", "outside");
        for (const auto& [link, to] : c.links) {
            // For "deep/sub" this makes "deep", an ordinary folder, so that the link is the second
            // step of the path and not the first.
            fs::create_directories((scratch.target() / link).parent_path());
            if (!MakeLink(scratch.target() / link, scratch.root() / to))
                GTEST_SKIP() << "links cannot be made here";
        }

        const std::string error = Extract(scratch.Put(Build(c.entries)), scratch.target());
        std::string expected;
        if (!c.refused.empty()) {
            std::string below = c.refused;
            for (char& ch : below)
                if (ch == '/') ch = sep[0];
            expected = "\"" + Text(scratch.target()) + sep + below +
                       "\" is a link or junction: nothing is extracted through it";
        }
        EXPECT_EQ(error, expected);
        for (const char* name : c.extracted)
            EXPECT_TRUE(fs::is_regular_file(scratch.target() / name)) << name;
        // Also shows that "missing.txt", the target of the dangling link, was not created.
        EXPECT_EQ(Listing(scratch.root()),
                  (std::set<std::string>{"Cliente.zip", "install", "outside", "outside.txt"}));
        EXPECT_EQ(Listing(scratch.root() / "outside"), std::set<std::string>{"keep.txt"});
        EXPECT_EQ(ReadAll(scratch.root() / "outside" / "keep.txt"), "keep");
        EXPECT_EQ(ReadAll(scratch.root() / "outside.txt"), "outside");
        // The links stay as they were, as far as the system shows them (Wine hides a link to nothing).
        for (const auto& [link, to] : c.links) {
            // A link to a folder is taken to be visible, one to a file where SeesLinksToFiles says
            // so. For "missing.txt" neither holds, so nothing is claimed about that link.
            const bool seen = fs::is_directory(scratch.root() / to) ||
                              (fs::is_regular_file(scratch.root() / to) && SeesLinksToFiles());
            if (seen) {
                EXPECT_TRUE(IsLink(scratch.target() / link)) << link;
            }
        }
    }
}

// The user chose the target: it may itself be a link, and is followed.
TEST(ZipExtract, TheTargetItselfMayBeALink) {
    Scratch scratch;
    fs::create_directories(scratch.root() / "real");
    if (!MakeLink(scratch.root() / "chosen", scratch.root() / "real"))
        GTEST_SKIP() << "links cannot be made here";
    EXPECT_EQ(Extract(scratch.Put(Build({File("sub/a.txt", "alpha")})), scratch.root() / "chosen"), "");
    EXPECT_EQ(ReadAll(scratch.root() / "real" / "sub" / "a.txt"), "alpha");
}

TEST(ZipExtract, RefusedFilesAndMissingArchivesNameThePath) {
    Scratch scratch;
    // A folder stands where the file must go, so the system itself refuses to create the file.
    fs::create_directories(scratch.target() / "a.txt");
    const fs::path destination = scratch.target().native() +
                                 fs::path::value_type(fs::path::preferred_separator) + U8(u8"a.txt").native();
    const std::string error = Extract(scratch.Put(Build({File("a.txt", "alpha")})), scratch.target());
    // After this text comes an explanation that may vary by system; the length check below just
    // requires that there is some.
    const std::string expected = "Cannot create file \"" + Text(destination) + "\". ";
    EXPECT_EQ(error.substr(0, expected.size()), expected);
    EXPECT_GT(error.size(), expected.size());

    // The refusal ends the extraction at that entry: the earlier file stays, nothing later is created.
    const std::string middle = Extract(
        scratch.Put(Build({File("first.txt", "1"), File("a.txt", "alpha"), File("later/c.txt", "gamma")})),
        scratch.target());
    EXPECT_EQ(middle.substr(0, expected.size()), expected);
    EXPECT_EQ(ReadAll(scratch.target() / "first.txt"), "1");
    EXPECT_FALSE(fs::exists(scratch.target() / "later"));

    const fs::path missing = scratch.target() / "missing.zip";
    const std::string openError = Extract(missing, scratch.target());
    const std::string expectedOpen = "Cannot open file \"" + Text(missing) + "\". ";
    EXPECT_EQ(openError.substr(0, expectedOpen.size()), expectedOpen);
    EXPECT_GT(openError.size(), expectedOpen.size());
}

struct Report {
    std::string fileName;
    std::int64_t position;
    std::int64_t written; // the file's size when the report came
    std::uint32_t uncompressedSize;
    std::uint32_t localHeaderOffset;
    std::uint16_t madeBy;
    std::string storedName;
};

// -1 for a file that does not exist.
std::int64_t SizeNow(const fs::path& file) {
    // The overload with error_code does not throw, which matters inside the progress hook: an
    // exception there would be thrown into the extraction.
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

TEST(ZipExtract, ReportsEachBlockTakenInAndEachFinishedFile) {
    Scratch scratch;
    // Random bytes do not shrink, so the compressed size stays near 199,900 bytes: more than 3 ×
    // 65536 = 196,608 and at most 4 × 65536 = 262,144, which means four blocks.
    Entry big = File("big.bin", RandomBytes(199900, 7));
    const std::size_t compressed = Deflate(big.data).size();
    ASSERT_GT(compressed, 3u * 65536);
    ASSERT_LE(compressed, 4u * 65536);
    Entry stored = File("dir/stored.bin", RandomBytes(150000, 8), 0);
    // The folder entry brings no report and the empty file exactly one, as position 0 is also its
    // finished size.
    const std::string zip = Build({big, File("folder/", "", 0), File("empty.txt", ""), stored});

    std::vector<Report> reports;
    const std::string error =
        Extract(scratch.Put(zip), scratch.target(),
                [&](const TZipFile&, const fs::path& name, TZipHeader h, std::int64_t p) {
                    reports.push_back({Text(name), p, SizeNow(name), h.UncompressedSize, h.LocalHeaderOffset,
                                       h.MadeByVersion, std::string(h.FileName.begin(), h.FileName.end())});
                });
    ASSERT_EQ(error, "");

    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const std::string base = Text(scratch.target()) + sep;
    // Positions count uncompressed bytes. -1 marks a position that depends on how far the decoder
    // got; these are checked for order and range below. For stored data they are multiples of
    // 65536 until the end: 150000 is two blocks and 18928 bytes.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        // Four blocks of compressed data, each reported before it is decoded, then the finished file.
        {"big.bin", 0},
        {"big.bin", -1},
        {"big.bin", -1},
        {"big.bin", -1},
        {"big.bin", 199900},
        {"empty.txt", 0},
        // Stored data is reported per block as well.
        {"dir" + sep + "stored.bin", 0},
        {"dir" + sep + "stored.bin", 65536},
        {"dir" + sep + "stored.bin", 131072},
        {"dir" + sep + "stored.bin", 150000},
    };
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].fileName, base + expected[i].first);
        if (expected[i].second >= 0) {
            EXPECT_EQ(reports[i].position, expected[i].second);
        }
        EXPECT_GE(reports[i].written, reports[i].position); // reported once written
        // The header given to the hook holds 0 in these two fields for each report, also for
        // stored.bin, whose local header is not at the archive's start.
        EXPECT_EQ(reports[i].localHeaderOffset, 0u);
        EXPECT_EQ(reports[i].madeBy, 0u);
    }
    // Inflated positions grow between blocks and stay inside the file.
    EXPECT_GT(reports[1].position, 0);
    EXPECT_GT(reports[2].position, reports[1].position);
    EXPECT_GT(reports[3].position, reports[2].position);
    EXPECT_LT(reports[3].position, 199900);
    EXPECT_EQ(reports[0].uncompressedSize, 199900u);
    // Report 6 is the first one of stored.bin. The header keeps the name as stored, with "/",
    // while the path handed over has the system's separator.
    EXPECT_EQ(reports[6].storedName, "dir/stored.bin");
    EXPECT_EQ(ReadAll(scratch.target() / "big.bin"), big.data);
    EXPECT_EQ(ReadAll(scratch.target() / "dir" / "stored.bin"), stored.data);
}

// A report claims its file and position, so it comes only once that much of the file is written: an
// entry whose file the system refused, and every entry after it, is never reported.
TEST(ZipExtract, ReportsOnlyWhatIsWritten) {
    Scratch scratch;
    fs::create_directories(scratch.target() / "a.txt"); // a folder where the file goes
    std::vector<std::string> names;
    const std::string error = Extract(
        scratch.Put(Build({File("first.txt", "1"), File("a.txt", "alpha"),
                           File("later/c.txt", RandomBytes(300000, 9)), File("d.txt", "")})),
        scratch.target(), [&](const TZipFile&, const fs::path& name, TZipHeader, std::int64_t position) {
            names.push_back(Text(name.filename()));
            // Checked inside the hook, while the extraction is under way: later the file would be
            // complete and the check would hold regardless.
            EXPECT_GE(SizeNow(name), position) << Text(name);
        });
    EXPECT_EQ(error.substr(0, 20), "Cannot create file \"");
    // Two reports for first.txt, at 0 before its single block and at 1 when finished; none for
    // a.txt, and none for the entries behind it, although later/c.txt alone would bring several.
    EXPECT_EQ(names, (std::vector<std::string>{"first.txt", "first.txt"}));
}

// Data is checked after it is handed over for writing, so a file whose data does not match is already
// on disk when the mismatch is known: it is reported only while it holds what the reports claim, never
// as finished, and then deleted. A later entry refused before that check does not hide it.
TEST(ZipExtract, ACorruptedFileIsReportedOnlyWhileItHoldsItsDataThenDeleted) {
    // 300,000 stored bytes make five blocks, which start at 0, 65536, 131072, 196608 and 262144;
    // position 300,000 would be the finished file and must be missing from the reports.
    Entry bad = File("big.bin", RandomBytes(300000, 10), 0);
    bad.crc = Crc32(bad.data) ^ 1;
    for (const char* next : {"later.txt", "../outside.txt"}) {
        SCOPED_TRACE(next);
        Scratch scratch;
        std::vector<Report> reports;
        const std::string error =
            Extract(scratch.Put(Build({File("first.txt", "1"), bad, File(next, "x")})), scratch.target(),
                    [&](const TZipFile&, const fs::path& name, TZipHeader, std::int64_t p) {
                        reports.push_back({Text(name.filename()), p, SizeNow(name), 0, 0, 0, ""});
                    });
        const std::string expected = "CRC-32 mismatch: the data extracted to \"";
        EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
        std::vector<std::pair<std::string, std::int64_t>> seen;
        for (const Report& r : reports) {
            seen.emplace_back(r.fileName, r.position);
            // SizeNow gives -1 for a missing file, so a report that came after the deletion would
            // fail here.
            EXPECT_GE(r.written, r.position) << r.fileName;
        }
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{{"first.txt", 0},
                                                                           {"first.txt", 1},
                                                                           {"big.bin", 0},
                                                                           {"big.bin", 65536},
                                                                           {"big.bin", 131072},
                                                                           {"big.bin", 196608},
                                                                           {"big.bin", 262144}}));
        EXPECT_EQ(ReadAll(scratch.target() / "first.txt"), "1");
        EXPECT_FALSE(fs::exists(scratch.target() / "big.bin"));
        EXPECT_FALSE(fs::exists(scratch.target() / "later.txt"));
    }
}

#ifndef _WIN32
// The system refuses data beyond 1 MiB per file, as a full disk would, while the reader has more.
TEST(ZipExtract, ReportsStopWhereTheSystemRefusesData) {
    Scratch scratch;
    // The archive, over 3 MiB itself, is written before the limit is set; afterwards this write
    // would fail too.
    const fs::path archive = scratch.Put(
        Build({File("big.bin", RandomBytes(3 << 20, 5), 0), File("next.bin", RandomBytes(100000, 6), 0)}));
    constexpr rlim_t kLimit = 1 << 20;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
    rlimit limited = saved;
    // Lowers the soft limit alone. The hard limit stays, which is what allows the soft one to be
    // raised again without privileges.
    limited.rlim_cur = kLimit;
    // The limit holds for the whole process. From here until it is restored no ASSERT stands, as
    // one would leave the test with the limit in force.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::vector<Report> reports;
    const std::string error = Extract(
        archive, scratch.target(), [&](const TZipFile&, const fs::path& name, TZipHeader, std::int64_t p) {
            reports.push_back({Text(name.filename()), p, SizeNow(name), 0, 0, 0, ""});
        });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(error, "Stream write error");
    ASSERT_FALSE(reports.empty());
    // next.bin must not appear, and big.bin at most up to 1,048,576 bytes, which is 16 blocks of
    // 65536: a report beyond that would claim data the system refused.
    for (const Report& r : reports) {
        EXPECT_EQ(r.fileName, "big.bin");
        EXPECT_LE(r.position, static_cast<std::int64_t>(kLimit));
        EXPECT_GE(r.written, r.position);
    }
}
#endif

TEST(ZipExtract, SetsTimesAndMsDosAttributes) {
    Scratch scratch;
    Entry readOnly = File("read-only.txt", "r");
    readOnly.madeBy = kMadeByMsDos;
    readOnly.externalAttributes = 0x01;
    Entry hidden = File("hidden.txt", "h");
    hidden.madeBy = kMadeByMsDos;
    hidden.externalAttributes = 0x02 | 0x20;
    Entry unixReadOnly = File("unix.txt", "u"); // the low byte only counts for MS-DOS hosts
    // The upper 16 bits hold the Unix mode, 0100644 being a regular file its owner may write. The
    // low byte asks for read-only and must be ignored for this host.
    unixReadOnly.externalAttributes = (0100644u << 16) | 0x01;
    Entry badDate = File("bad-date.txt", "b");
    // An MS-DOS date packs the years since 1980 from bit 9 up, the month from bit 5 and the day
    // below; it is the upper half of the 32 bits. 13 fits in the month's four bits but names no
    // month.
    badDate.modified = ((2021 - 1980) << 9 | 13 << 5 | 1) << 16; // month 13
    ASSERT_EQ(Extract(scratch.Put(Build({readOnly, hidden, unixReadOnly, badDate})), scratch.target()), "");

    const DateTime june15{2021, 6, 15, 10, 30, 0};
    EXPECT_EQ(LastWriteTime(scratch.target() / "read-only.txt"), june15);
    EXPECT_EQ(LastWriteTime(scratch.target() / "unix.txt"), june15);
    if (const auto created = CreationTime(scratch.target() / "read-only.txt")) {
        EXPECT_EQ(*created, june15);
    }
    // An invalid date is not applied, so the file keeps the moment of its extraction; a year taken
    // from the field would be near 2021.
    EXPECT_GE(LastWriteTime(scratch.target() / "bad-date.txt").year, 2024);

    EXPECT_TRUE(IsReadOnly(scratch.target() / "read-only.txt"));
    EXPECT_FALSE(IsReadOnly(scratch.target() / "hidden.txt"));
    EXPECT_FALSE(IsReadOnly(scratch.target() / "unix.txt"));
    if (const auto isHidden = IsHidden(scratch.target() / "hidden.txt")) {
        EXPECT_TRUE(*isHidden);
    }
    if (const auto isHidden = IsHidden(scratch.target() / "unix.txt")) {
        EXPECT_FALSE(*isHidden);
    }
}

// An MS-DOS time is local time on its own date: summer time applies to a June entry even when
// extracting in winter. Read back as the system stores it, in UTC, so no conversion of the test's own
// can hide a fault of the reader's.
TEST(ZipExtract, TimesAreLocalTimeByTheZoneRulesOfTheirDate) {
    if (!UseBerlinTime()) GTEST_SKIP() << "needs TZ=Europe/Berlin";
    Scratch scratch;
    Entry summer = File("summer.txt", "s");
    Entry winter = File("winter.txt", "w");
    winter.modified = (((2021 - 1980) << 9 | 1 << 5 | 15) << 16) | (10 << 11 | 30 << 5); // 2021-01-15 10:30
    ASSERT_EQ(Extract(scratch.Put(Build({summer, winter})), scratch.target()), "");
    // Berlin is two hours ahead of UTC in June and one in January, so 10:30 becomes 8:30 and 9:30.
    // With one offset for both dates, one of the two lines would be an hour off.
    EXPECT_EQ(LastWriteTimeUtc(scratch.target() / "summer.txt"), (DateTime{2021, 6, 15, 8, 30, 0}));
    EXPECT_EQ(LastWriteTimeUtc(scratch.target() / "winter.txt"), (DateTime{2021, 1, 15, 9, 30, 0}));
}

// An archive in memory that counts the reads made of it.
class CountingSource final : public zip::ZipSource {
public:
    explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    // The reader must keep offset plus count within Size(). The tally goes up once per call,
    // whatever its length.
    void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        ++reads;
        std::memcpy(buffer, bytes_.data() + offset, count);
    }
    int reads = 0;

private:
    std::string bytes_;
};

// A caller that owns a window is served throughout, also without reports and while reports wait for the
// file work: never more than one read of the archive between two runs of its hook, and a run for every
// block taken in.
TEST(ZipExtract, KeepsItsCallerServedThroughoutItsOwnWork) {
    Scratch scratch;
    std::vector<Entry> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back(File("small/" + std::to_string(i) + ".txt", RandomBytes(100, i), i % 2 ? 8 : 0));
    entries.push_back(File("empty.txt", ""));
    entries.push_back(File("big.bin", RandomBytes(3 << 20, 11), 0));
    CountingSource source(Build(entries));
    constexpr int kBlocksOfBig = (3 << 20) / 65536;

    for (const bool withReports : {false, true}) {
        SCOPED_TRACE(withReports);
        source.reads = 0;
        // -1 means that the hook has not run yet; reads made before its first run are not counted.
        int runs = 0, readsAtLastRun = -1, mostReadsBetweenRuns = 0;
        const TZipProgressEvent progress = [](const TZipFile&, const fs::path&, TZipHeader, std::int64_t) {};
        TZipFile::ExtractZipFile(source, scratch.target(), withReports ? progress : TZipProgressEvent{}, [&] {
            if (readsAtLastRun >= 0)
                mostReadsBetweenRuns = std::max(mostReadsBetweenRuns, source.reads - readsAtLastRun);
            readsAtLastRun = source.reads;
            ++runs;
        });
        EXPECT_LE(mostReadsBetweenRuns, 1);
        // 302 entries are the 300 small files, empty.txt and big.bin, counted twice for two passes
        // over the headers; big.bin adds 3,145,728 / 65536 = 48 blocks, so at least 652 runs.
        EXPECT_GE(runs, 2 * 302 + kBlocksOfBig); // the check's headers, the extraction's, the blocks
        EXPECT_EQ(ReadAll(scratch.target() / "big.bin"), entries.back().data);
    }
}

// Records read one by one over the archive: close ones come from one read, one that runs past what was
// read is read again from its start, and the archive's end bounds every read.
TEST(ZipExtract, PeekedRecordsAreTheArchivesBytesWithFewReads) {
    const std::string bytes = RandomBytes(300000, 12);
    CountingSource source(bytes);
    zip::ArchiveReader reader(source);
    constexpr std::size_t kAhead = zip::ArchiveReader::kLookaheadSize;
    // The reads are cumulative, so the rows depend on their order. The first Peek reads kAhead
    // bytes from 100; a record starting 30 before the end of that stretch ends exactly with it,
    // one starting 10 before runs 20 bytes past and is read anew from its own start.
    const struct {
        std::uint64_t offset;
        std::size_t size;
        int reads; // of the source so far
    } peeks[] = {
        {100, 30, 1},
        {5000, 30, 1},
        {100 + kAhead - 30, 30, 1}, // all in the first read
        {100 + kAhead - 10, 30, 2}, // runs past it
        {250000, 30, 3},
        {299990, 10, 3},
        {299999, 1, 3},       // the last read stops at the end
        {100, 2 * kAhead, 4}, // larger than the lookahead: read straight
    };
    for (const auto& peek : peeks) {
        SCOPED_TRACE(peek.offset);
        std::string out(peek.size, '\0');
        reader.Peek(peek.offset, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
        EXPECT_EQ(out, bytes.substr(peek.offset, peek.size));
        EXPECT_EQ(source.reads, peek.reads);
    }
    // Two bytes from 299999 would end at 300001, one past the archive; the reader must throw
    // rather than fill the buffer in part.
    std::uint8_t past[2];
    EXPECT_THROW(reader.Peek(299999, past), EZipError);
}

TEST(ZipExtract, ReadsArchivesHeldInMemory) {
    Scratch scratch;
    const std::string zip = Build({File("a.txt", "alpha"), File("sub/b.txt", "beta", 0)});
    // No archive file is written: the call gets a view of the string's bytes, so the string must
    // live until it returns.
    TZipFile::ExtractZipData({reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()},
                             scratch.target());
    EXPECT_EQ(ReadAll(scratch.target() / "sub" / "b.txt"), "beta");
}

} // namespace
