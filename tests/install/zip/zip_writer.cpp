/*
 * Builds ZIP archives in memory, byte by byte, as input for the tests. Build writes a local header
 * and data for each entry while collecting the central directory in a second string, which it
 * appends with the end record once all offsets are known. An entry's optional fields replace
 * computed values, so headers can be made to disagree with the data. The ZIP64 functions work on
 * Build's finished output, finding their way back through its end record and the fixed field
 * offsets.
 */
#include "tests/install/zip/zip_writer.h"

#include <zlib.h>

#include <random>
#include <stdexcept>

namespace ziptest {

namespace {

// Writes only the low 16 bits, low byte first, whatever the value above them holds; Le32 relies on
// that order when it writes its low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void Le16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Le32(std::string& out, std::uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

std::uint32_t GetLe32(const std::string& s, std::size_t at) {
    // The step through unsigned char is needed where char is signed: a byte such as 0x80 would
    // otherwise extend its sign and set all the higher bits of the result. The caller has to leave
    // four bytes from the given position.
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// The fixed fields take 46 bytes before the name. MovedDirectory relies on their places: the
// lengths of name, extra and comment at 28, 30 and 32, and the local header's offset at 42. A
// field added or reordered here breaks that walk.
void AppendCentralHeader(std::string& directory, const Entry& e, std::uint16_t flag, std::uint32_t crc,
                         std::uint32_t storedSize, std::uint32_t size, std::uint32_t offset) {
    Le32(directory, 0x02014b50);
    Le16(directory, e.madeBy);
    Le16(directory, 20);
    Le16(directory, flag);
    Le16(directory, e.method);
    // One 32-bit value fills two fields of the format: the low half is the DOS time, the high half
    // the DOS date.
    Le32(directory, e.modified);
    Le32(directory, crc);
    Le32(directory, storedSize);
    Le32(directory, size);
    Le16(directory, static_cast<std::uint32_t>(e.name.size()));
    Le16(directory, static_cast<std::uint32_t>(e.centralExtra.size()));
    Le16(directory, 0); // comment
    Le16(directory, 0); // disk
    Le16(directory, 0); // internal attributes
    Le32(directory, e.externalAttributes);
    Le32(directory, offset);
    directory += e.name;
    directory += e.centralExtra;
}

} // namespace

std::string Deflate(const std::string& data, int level) {
    z_stream z{};
    // Negative window bits make zlib write a raw deflate stream without its own header and
    // checksum, which is the form method 8 holds in a ZIP.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    // The bound is large enough for the whole output in one call, which is why a result other than
    // Z_STREAM_END below counts as a failure. The string is then cut to what was really written.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::uint32_t Crc32(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The text in `before` goes ahead of the first local header and is counted in every offset: with
// 100 bytes there, the first entry lies at 100.
std::string Build(const std::vector<Entry>& entries, const std::string& before) {
    std::string archive = before;
    std::string directory;
    struct Written {
        std::uint32_t offset, crc, storedSize, size;
    };
    // Holds one record per entry, in the same order, so sameDataAs can index it. It has to name an
    // earlier entry; for the entry itself or a later one, at() throws.
    std::vector<Written> written;
    for (const Entry& e : entries) {
        // Given stored bytes are taken as they are, whatever the method says. The checksum and
        // size below still come from the entry's data unless they are overridden too.
        const std::string stored = e.sameDataAs    ? std::string()
                                   : e.storedData  ? *e.storedData
                                   : e.method == 8 ? Deflate(e.data)
                                                   : e.data;
        const std::uint32_t crc = e.sameDataAs ? written.at(*e.sameDataAs).crc
                                  : e.crc      ? *e.crc
                                               : Crc32(e.data);
        const auto storedSize =
            e.sameDataAs ? written.at(*e.sameDataAs).storedSize : static_cast<std::uint32_t>(stored.size());
        // Has to be read before the header is appended, while the archive's end is still where
        // this local header will start.
        const auto offset =
            e.sameDataAs ? written.at(*e.sameDataAs).offset : static_cast<std::uint32_t>(archive.size());
        const auto size = e.sameDataAs     ? written.at(*e.sameDataAs).size
                          : e.declaredSize ? *e.declaredSize
                                           : static_cast<std::uint32_t>(e.data.size());
        written.push_back({offset, crc, storedSize, size});
        const std::uint16_t flag = e.flag | (e.dataDescriptor ? 0x0008 : 0);
        // An entry sharing data gets a central header only, which points at the earlier entry's
        // local header; nothing is added to the archive's data.
        if (e.sameDataAs) {
            AppendCentralHeader(directory, e, flag, crc, storedSize, size, offset);
            continue;
        }

        Le32(archive, 0x04034b50);
        Le16(archive, 20);
        Le16(archive, e.localFlag ? *e.localFlag | (e.dataDescriptor ? 0x0008 : 0) : flag);
        Le16(archive, e.method);
        Le32(archive, e.modified);
        // With a data descriptor, the local header holds zeros for checksum and sizes, and the
        // real values follow the data; bit 3 of the flag announces this. The central header
        // carries the real values either way.
        Le32(archive, e.dataDescriptor ? 0 : crc);
        Le32(archive, e.dataDescriptor ? 0 : static_cast<std::uint32_t>(stored.size()));
        Le32(archive, e.dataDescriptor ? 0 : size);
        const std::string& localName = e.localName ? *e.localName : e.name;
        Le16(archive, static_cast<std::uint32_t>(localName.size()));
        Le16(archive, static_cast<std::uint32_t>(e.localExtra.size()));
        archive += localName;
        archive += e.localExtra;
        archive += stored;
        if (e.dataDescriptor) {
            Le32(archive, 0x08074b50);
            Le32(archive, crc);
            Le32(archive, static_cast<std::uint32_t>(stored.size()));
            Le32(archive, size);
        }

        AppendCentralHeader(directory, e, flag, crc, storedSize, size, offset);
    }
    // Taken before the directory is appended, since the end record has to give the place where the
    // directory starts.
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    Le32(archive, 0x06054b50);
    Le16(archive, 0);
    Le16(archive, 0);
    Le16(archive, static_cast<std::uint32_t>(entries.size()));
    Le16(archive, static_cast<std::uint32_t>(entries.size()));
    Le32(archive, static_cast<std::uint32_t>(directory.size()));
    Le32(archive, directoryOffset);
    Le16(archive, 0);
    return archive;
}

std::string UnicodePathExtra(const std::string& utf8Name, std::uint32_t nameCrc) {
    std::string extra;
    Le16(extra, 0x7075);
    // The 5 counts the version byte and the four bytes of checksum ahead of the name: for "a.txt"
    // the field says 10, and the whole extra is 14 bytes with its ID and length.
    Le16(extra, static_cast<std::uint32_t>(5 + utf8Name.size()));
    extra += '\x01';
    Le32(extra, nameCrc);
    return extra + utf8Name;
}

namespace {

void Le64(std::string& out, std::uint64_t v) {
    Le32(out, static_cast<std::uint32_t>(v));
    Le32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t GetLe16(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at]) |
                                      static_cast<unsigned char>(s[at + 1]) << 8);
}

// APPNOTE 4.3.14: the ZIP64 end record, describing a directory of `entries` of `size` bytes at `offset`,
// with extensible data after its fields.
std::string Zip64EndRecord(std::uint64_t entries, std::uint64_t size, std::uint64_t offset,
                           const std::string& extensibleData) {
    std::string record;
    Le32(record, 0x06064b50);
    // The 44 is four bytes of versions, eight of disk numbers and four 8-byte values. With the 12
    // bytes of signature and size before them, the record is 56 bytes long without extensible
    // data.
    Le64(record, 44 + extensibleData.size()); // the size of what follows
    Le16(record, 45);
    Le16(record, 45);
    Le32(record, 0);
    Le32(record, 0);
    Le64(record, entries);
    Le64(record, entries);
    Le64(record, size);
    Le64(record, offset);
    return record + extensibleData;
}

// APPNOTE 4.3.15: the locator of the ZIP64 end record at `recordAt`.
std::string Zip64Locator(std::uint64_t recordAt) {
    std::string locator;
    Le32(locator, 0x07064b50);
    Le32(locator, 0);
    Le64(locator, recordAt);
    Le32(locator, 1);
    return locator;
}

// The central directory of a built archive, each header's local header offset moved by `shift`.
std::string MovedDirectory(const std::string& archive, std::uint32_t shift) {
    const std::size_t end = EndRecordOffset(archive);
    std::string directory = archive.substr(CentralDirectoryOffset(archive), GetLe32(archive, end + 12));
    // Each step passes the 46 fixed bytes and the three variable parts, so a header with a 5-byte
    // name and nothing else is 51 bytes long. The offset is overwritten in place, which leaves the
    // lengths and the directory's size unchanged.
    for (std::size_t at = 0; at < directory.size();
         at += 46 + GetLe16(directory, at + 28) + GetLe16(directory, at + 30) + GetLe16(directory, at + 32)) {
        PutLe32(directory, at + 42, GetLe32(directory, at + 42) + shift);
    }
    return directory;
}

} // namespace

std::string WithZip64EndRecord(std::string archive, const std::string& extensibleData) {
    const std::size_t end = EndRecordOffset(archive);
    // The same position serves twice: the new record goes in where the end record stood, so that
    // is the address the locator needs. The end record moves back behind both, and its directory
    // offset stays true because the directory lies before the insertion.
    const std::string records = Zip64EndRecord(GetLe16(archive, end + 10), GetLe32(archive, end + 12),
                                               GetLe32(archive, end + 16), extensibleData) +
                                Zip64Locator(end);
    archive.insert(end, records);
    return archive;
}

// Makes an archive with two directories that are each consistent. The order is shown data, hidden
// data, shown directory, ZIP64 record, hidden directory, copy record, locator, end record. The
// locator and the end record lead to the shown entries, while a reader that takes the record to
// lie 56 bytes before the locator lands on the copy and gets the hidden ones.
std::string WithHiddenZip64Directory(const std::vector<Entry>& shown, const std::vector<Entry>& hidden) {
    const std::string front = Build(shown);
    const std::string back = Build(hidden);
    const std::uint32_t frontData = CentralDirectoryOffset(front);
    const std::uint32_t backData = CentralDirectoryOffset(back);
    std::string archive = front.substr(0, frontData) + back.substr(0, backData);
    const auto shownAt = static_cast<std::uint32_t>(archive.size());
    const std::string shownDirectory = MovedDirectory(front, 0);
    archive += shownDirectory;

    // The hidden entries' data now starts after the shown ones', so their offsets grow by that
    // length: a header at 0 in its own archive is at frontData here.
    const std::string hiddenDirectory = MovedDirectory(back, frontData);
    const std::uint64_t recordAt = archive.size();
    // The extensible data after the record's 56 bytes of fields: the hidden directory, ending where the
    // copy starts, 56 bytes before the locator.
    const std::uint64_t hiddenAt = recordAt + 56;
    const std::string copy = Zip64EndRecord(hidden.size(), hiddenDirectory.size(), hiddenAt, {});
    // The hidden directory and the copy count as this record's extensible data, so its size field
    // covers them and the locator follows directly after.
    archive += Zip64EndRecord(shown.size(), shownDirectory.size(), shownAt, hiddenDirectory + copy);
    archive += Zip64Locator(recordAt);

    std::string end;
    Le32(end, 0x06054b50);
    Le16(end, 0);
    Le16(end, 0);
    Le16(end, static_cast<std::uint32_t>(shown.size()));
    Le16(end, static_cast<std::uint32_t>(shown.size()));
    Le32(end, static_cast<std::uint32_t>(shownDirectory.size()));
    Le32(end, shownAt);
    Le16(end, 0);
    return archive + end;
}

std::size_t EndRecordOffset(const std::string& archive) {
    // Searches from the back, so the same four bytes occurring earlier, in an entry's data for
    // example, do not win over the real record.
    return archive.rfind("PK\x05\x06");
}

std::uint32_t CentralDirectoryOffset(const std::string& archive) {
    return GetLe32(archive, EndRecordOffset(archive) + 16);
}

void PutLe32(std::string& archive, std::size_t at, std::uint32_t value) {
    std::string bytes;
    Le32(bytes, value);
    // Replaces exactly four bytes, so nothing after them moves and offsets read earlier stay
    // valid.
    archive.replace(at, 4, bytes);
}

std::string RandomBytes(std::size_t count, std::uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform and a failing test can be repeated.
    std::mt19937 generator(seed);
    std::string out(count, '\0');
    for (char& c : out)
        c = static_cast<char>(generator() & 0xFF);
    return out;
}

} // namespace ziptest
