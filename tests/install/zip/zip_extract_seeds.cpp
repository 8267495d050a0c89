// zip_extract_seeds FOLDER: writes the seed archives of the zip_extract fuzz target into FOLDER, one per
// kind of archive the reader must handle or refuse. The seeds are kept in the repository
// (zip_extract_fuzz_corpus); rerun this after changing them.
#include "tests/install/zip/zip_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace ziptest;

namespace {

// Flag bit 11 (0x800) marks the stored name as UTF-8; without it the reader takes code page 437.
Entry Utf8(std::string name, std::string data) {
    Entry e = File(std::move(name), std::move(data));
    e.flag = 0x800;
    return e;
}

std::vector<std::pair<std::string, std::string>> Seeds() {
    Entry unicode = File("x.txt", "unicode");
    // The field's CRC-32 is that of the stored name "x.txt", which ties the two names together;
    // both headers carry the same field so that they agree.
    unicode.localExtra = UnicodePathExtra("\xC3\xBCn\xC3\xAF.txt", Crc32("x.txt"));
    unicode.centralExtra = unicode.localExtra;
    Entry otherLocalName = File("a.txt", "alpha");
    otherLocalName.localName = "b.txt";
    Entry localUnicodeOnly = File("Jogar.exe", "game");
    // Set in the local header alone, so the two headers give the entry different names.
    localUnicodeOnly.localExtra = UnicodePathExtra("evil.exe", Crc32("Jogar.exe"));
    Entry described = File("described.txt", std::string(3000, 'd'));
    described.dataDescriptor = true;
    Entry again = File("again.txt", "");
    // An index into the list given to Build: in overlap.zip it makes this entry name the local
    // header of a.txt, entry 0.
    again.sameDataAs = 0;
    Entry badCrc = File("bad-crc.txt", "beta");
    // One flipped bit is enough to make the declared checksum differ from the data's.
    badCrc.crc = Crc32("beta") ^ 1;
    Entry huge = File("huge.bin", "");
    huge.storedData = Deflate(std::string(100, 'h'));
    // One below 0xFFFFFFFF, the ZIP64 marker, so the entry plainly declares almost 4 GiB while its
    // stream decodes to 100 bytes.
    huge.declaredSize = 0xFFFFFFFE;
    Entry msDos = File("read-only.txt", "r");
    msDos.madeBy = kMadeByMsDos;
    // Read-only (0x01) and hidden (0x02) together; these bits count for an MS-DOS host, hence
    // madeBy.
    msDos.externalAttributes = 0x03;
    std::string deep;
    // One folder level more than the 128 the reader accepts.
    for (int i = 0; i < 129; ++i)
        deep += "d/";

    return {
        {"plain.zip",
         Build({File("a.txt", "alpha"), File("sub/b.txt", "beta", 0), File("empty/", "", 0), msDos})},
        {"names.zip", Build({Utf8("a\xC3\xA7\xC3\xA3o.txt", "utf-8"), unicode})},
        {"descriptor.zip", Build({described, File("next.txt", "next")})},
        {"zip64-records.zip", WithZip64EndRecord(Build({File("a.txt", "alpha")}))},
        {"overlap.zip", Build({File("a.txt", std::string(5000, 'a')), again})},
        {"devices.zip", Build({File("NUL", "n"), File("com1.txt", "c"), File("sub/LPT9.log", "l")})},
        {"windows-names.zip", Build({File("x.", "x"), File("y ", "y"), File("a.txt:stream", "s")})},
        {"case.zip", Build({Utf8("Data/a.txt", "first"), Utf8("DATA/A.TXT", "second")})},
        {"links.zip",
         Build({File("sub/evil.txt", "evil"), File("Jogar.exe", "evil"), File("sub/new/", "", 0)})},
        {"escape.zip", Build({File("../evil.txt", "evil"), File("C:/evil.txt", "evil")})},
        {"crc.zip", Build({File("a.txt", "alpha"), badCrc})},
        {"huge.zip", Build({huge})},
        {"deep.zip", Build({File(deep + "x.txt", "x")})},
        // What readers would read differently, refused before anything is written.
        {"joined.zip", Build({File("Jogar.exe", "first", 0)}) + Build({File("Jogar.exe", "other", 0)})},
        {"program-before.zip", Build({File("a.txt", "alpha")}, "MZ" + std::string(62, '\0'))},
        {"local-name.zip", Build({File("first.txt", "1"), otherLocalName})},
        {"local-unicode-path.zip", Build({localUnicodeOnly})},
    };
}

} // namespace

// Returns 2 for wrong arguments and 1 at the first stream found failed, leaving the seeds before
// it in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zip_extract_seeds FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : Seeds()) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) return 1;
    }
    return 0;
}
