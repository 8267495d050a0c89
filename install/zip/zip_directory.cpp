#include "install/zip/zip_directory.h"

#include "install/zip/zip_error.h"
#include "install/zip/zip_format.h"

#include <algorithm>
#include <vector>

namespace zip {

namespace {

bool HasSignature(ArchiveReader& archive, std::uint64_t offset, std::uint32_t signature) {
    std::uint8_t bytes[kSignatureSize];
    archive.Peek(offset, bytes);
    return ReadLe32(bytes) == signature;
}

struct EndRecord {
    std::uint16_t totalEntries;
    std::uint32_t directorySize;
    std::uint32_t directoryOffset;
    std::uint64_t directoryEnd; // where the central directory must end: where the end records start
    bool zip64;                 // with ZIP64 end records before the end record
};

// The ZIP64 end record that the locator at `locatorAt` names, checked against the end record: it must
// stand right before the locator and repeat the end record's fields, the one archive on disk 0. Returns
// where it starts.
std::uint64_t Zip64EndRecordStart(ArchiveReader& archive, std::uint64_t locatorAt, const EndRecord& end) {
    std::uint8_t locator[kZip64LocatorSize];
    archive.Peek(locatorAt, locator);
    // Python's zipfile, as strict as any, takes 0 disks as well as 1 (APPNOTE 4.3.15 says 1).
    if (ReadLe32(locator + zip64locator::kEndRecordDisk) != 0 ||
        ReadLe32(locator + zip64locator::kTotalDisks) > 1)
        throw OtherDisks();
    const std::uint64_t start = ReadLe64(locator + zip64locator::kEndRecordOffset);
    if (start > locatorAt || locatorAt - start < kZip64EndRecordSize)
        throw Zip64EndRecordDiffers("the locator points at no ZIP64 end record");
    std::uint8_t record[kZip64EndRecordSize];
    archive.Peek(start, record);
    if (ReadLe32(record) != kZip64EndRecordSignature)
        throw Zip64EndRecordDiffers("the locator points at no ZIP64 end record");
    // APPNOTE 4.3.14.2 lets the record carry extensible data after its fields. Readers that look for the
    // record a fixed size before the locator (Python's zipfile) would read a record hidden at the end of
    // that data, and find another central directory through it: the record must be exactly its fields.
    const std::uint64_t declared = ReadLe64(record + zip64eocd::kRecordSize);
    constexpr std::uint64_t kFieldsSize = kZip64EndRecordSize - zip64eocd::kRecordSizeExcluded;
    if (declared > kFieldsSize) throw Zip64ExtensibleData(declared - kFieldsSize);
    if (declared != kFieldsSize || locatorAt - start != kZip64EndRecordSize)
        throw Zip64EndRecordDiffers("the ZIP64 end record does not end where the locator starts");
    if (ReadLe32(record + zip64eocd::kDiskNumber) != 0 ||
        ReadLe32(record + zip64eocd::kCentralDirDisk) != 0 ||
        ReadLe64(record + zip64eocd::kEntriesOnDisk) != ReadLe64(record + zip64eocd::kTotalEntries)) {
        throw OtherDisks();
    }
    if (ReadLe64(record + zip64eocd::kTotalEntries) != end.totalEntries)
        throw Zip64EndRecordDiffers("they give different numbers of entries");
    if (ReadLe64(record + zip64eocd::kCentralDirSize) != end.directorySize)
        throw Zip64EndRecordDiffers("they give the central directory different sizes");
    if (ReadLe64(record + zip64eocd::kCentralDirOffset) != end.directoryOffset)
        throw Zip64EndRecordDiffers("they place the central directory at different offsets");
    return start;
}

// APPNOTE 4.3.16: the end record is last, followed only by its comment of at most 65535 bytes. The last
// signature found is the record, as every common reader takes it. Its comment must then end the archive:
// a reader that looks for a record whose comment does (Java's) would pass over this one, and find another
// in the bytes behind it. Zero bytes alone may follow, since they can hold no record: tar-style writers
// pad their output to whole blocks (bsdtar into a pipe, to 10,240 bytes). The record must describe one
// archive on one disk.
EndRecord FindEndRecord(ArchiveReader& archive) {
    const std::uint64_t size = archive.Size();
    if (size < kEndOfCentralDirSize) throw EZipError(kReadingZip);
    const std::uint64_t searched =
        std::min<std::uint64_t>(size, kEndOfCentralDirSize + kMaxArchiveCommentSize);
    const std::uint64_t start = size - searched;
    const auto tail = archive.Fetch(start, static_cast<std::size_t>(searched));
    for (std::size_t at = tail.size() - kEndOfCentralDirSize + 1; at-- > 0;) {
        const std::uint8_t* record = tail.data() + at;
        if (ReadLe32(record) != kEndOfCentralDirSignature) continue;
        const std::uint64_t position = start + at;
        EndRecord end{ReadLe16(record + eocd::kTotalEntries), ReadLe32(record + eocd::kCentralDirSize),
                      ReadLe32(record + eocd::kCentralDirOffset), position, false};
        // Some packers add ZIP64 records to small archives: only a field that really overflowed into
        // them makes the archive one this reader cannot read.
        end.zip64 = position >= kZip64LocatorSize &&
                    HasSignature(archive, position - kZip64LocatorSize, kZip64LocatorSignature);
        if ((end.zip64 && end.totalEntries == kZip64CountMarker) || end.directoryOffset == kZip64Marker ||
            end.directorySize == kZip64Marker) {
            throw EZipError(kZip64);
        }
        const std::uint64_t recordEnd =
            position + kEndOfCentralDirSize + ReadLe16(record + eocd::kCommentLength);
        const bool padded =
            recordEnd <= size && std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(recordEnd - start),
                                             tail.end(), [](std::uint8_t b) { return b == 0; });
        if (!padded) throw ArchiveEndsElsewhere(recordEnd, size);
        if (ReadLe16(record + eocd::kDiskNumber) != 0 || ReadLe16(record + eocd::kCentralDirDisk) != 0 ||
            ReadLe16(record + eocd::kEntriesOnDisk) != end.totalEntries) {
            throw OtherDisks();
        }
        if (end.zip64) end.directoryEnd = Zip64EndRecordStart(archive, position - kZip64LocatorSize, end);
        return end;
    }
    throw EZipError(kReadingZip);
}

std::vector<std::uint8_t> Bytes(const std::uint8_t* data, std::size_t count) {
    return std::vector<std::uint8_t>(data, data + count);
}

} // namespace

CentralDirectory ReadCentralDirectory(ArchiveReader& archive) {
    if (archive.Size() == 0) throw EZipError(kStreamRead);
    const EndRecord end = FindEndRecord(archive);

    std::vector<TZipHeader> entries;
    entries.reserve(end.totalEntries);
    std::uint64_t at = end.directoryOffset;
    for (unsigned i = 0; i < end.totalEntries; ++i) {
        if (!archive.Contains(at, kCentralHeaderSize)) throw EZipError(kReadingZip);
        const std::uint8_t* fixed = archive.Fetch(at, kCentralHeaderSize).data();
        if (ReadLe32(fixed) != kCentralHeaderSignature) throw EZipError(kCentralSignature);
        TZipHeader h;
        h.MadeByVersion = ReadLe16(fixed + central::kMadeByVersion);
        h.RequiredVersion = ReadLe16(fixed + central::kRequiredVersion);
        h.Flag = ReadLe16(fixed + central::kFlag);
        h.CompressionMethod = ReadLe16(fixed + central::kCompressionMethod);
        h.ModifiedDateTime = ReadLe32(fixed + central::kModifiedDateTime);
        h.CRC32 = ReadLe32(fixed + central::kCrc32);
        h.CompressedSize = ReadLe32(fixed + central::kCompressedSize);
        h.UncompressedSize = ReadLe32(fixed + central::kUncompressedSize);
        h.FileNameLength = ReadLe16(fixed + central::kFileNameLength);
        h.ExtraFieldLength = ReadLe16(fixed + central::kExtraFieldLength);
        h.FileCommentLength = ReadLe16(fixed + central::kFileCommentLength);
        h.DiskNumberStart = ReadLe16(fixed + central::kDiskNumberStart);
        h.InternalAttributes = ReadLe16(fixed + central::kInternalAttributes);
        h.ExternalAttributes = ReadLe32(fixed + central::kExternalAttributes);
        h.LocalHeaderOffset = ReadLe32(fixed + central::kLocalHeaderOffset);
        if (h.CompressedSize == kZip64Marker || h.UncompressedSize == kZip64Marker ||
            h.LocalHeaderOffset == kZip64Marker) {
            throw EZipError(kZip64);
        }

        const std::size_t variable = std::size_t{h.FileNameLength} + h.ExtraFieldLength + h.FileCommentLength;
        if (!archive.Contains(at, kCentralHeaderSize + variable)) throw EZipError(kReadingZip);
        const std::uint8_t* p = archive.Fetch(at, kCentralHeaderSize + variable).data() + kCentralHeaderSize;
        h.FileName = Bytes(p, h.FileNameLength);
        h.ExtraField = Bytes(p + h.FileNameLength, h.ExtraFieldLength);
        h.FileComment = Bytes(p + h.FileNameLength + h.ExtraFieldLength, h.FileCommentLength);
        entries.push_back(std::move(h));
        at += kCentralHeaderSize + variable;
    }
    // The directory fills the space up to the end records, and the end record says how large it is: an
    // archive joined to another, or given more entries than its end record counts, is refused rather than
    // read otherwise than other readers read it.
    if (at != end.directoryEnd) throw DirectoryEndsElsewhere(entries.size(), at, end.directoryEnd, end.zip64);
    if (at - end.directoryOffset != end.directorySize)
        throw DirectorySizeDiffers(end.directorySize, at - end.directoryOffset, entries.size());
    return {std::move(entries), end.directoryOffset, at};
}

namespace {

// The local header at `offset`, its bytes given by `read(at, count)`, valid until its next call.
template <typename Read>
LocalHeader ReadLocalHeaderWith(ArchiveReader& archive, std::uint32_t offset, Read read) {
    if (!archive.Contains(offset, kSignatureSize)) throw EZipError(kStreamRead);
    if (ReadLe32(read(offset, kSignatureSize)) != kLocalHeaderSignature) throw EZipError(kLocalSignature);
    if (!archive.Contains(offset, kLocalHeaderSize)) throw EZipError(kStreamRead);
    const std::uint8_t* fixed = read(offset, kLocalHeaderSize);
    TZipHeader h;
    h.RequiredVersion = ReadLe16(fixed + local::kRequiredVersion);
    h.Flag = ReadLe16(fixed + local::kFlag);
    h.CompressionMethod = ReadLe16(fixed + local::kCompressionMethod);
    h.ModifiedDateTime = ReadLe32(fixed + local::kModifiedDateTime);
    h.CRC32 = ReadLe32(fixed + local::kCrc32);
    h.CompressedSize = ReadLe32(fixed + local::kCompressedSize);
    h.UncompressedSize = ReadLe32(fixed + local::kUncompressedSize);
    h.FileNameLength = ReadLe16(fixed + local::kFileNameLength);
    h.ExtraFieldLength = ReadLe16(fixed + local::kExtraFieldLength);

    const std::size_t variable = std::size_t{h.FileNameLength} + h.ExtraFieldLength;
    if (!archive.Contains(offset, kLocalHeaderSize + variable)) throw EZipError(kStreamRead);
    const std::uint8_t* p = read(std::uint64_t{offset} + kLocalHeaderSize, variable);
    h.FileName = Bytes(p, h.FileNameLength);
    h.ExtraField = Bytes(p + h.FileNameLength, h.ExtraFieldLength);
    return {std::move(h), std::uint64_t{offset} + kLocalHeaderSize + variable};
}

} // namespace

LocalHeader ReadLocalHeader(ArchiveReader& archive, std::uint32_t offset) {
    return ReadLocalHeaderWith(archive, offset, [&](std::uint64_t at, std::size_t count) {
        return archive.Fetch(at, count).data();
    });
}

LocalHeader PeekLocalHeader(ArchiveReader& archive, std::uint32_t offset) {
    std::vector<std::uint8_t> bytes;
    return ReadLocalHeaderWith(archive, offset, [&](std::uint64_t at, std::size_t count) {
        bytes.resize(count);
        archive.Peek(at, bytes);
        return bytes.data();
    });
}

} // namespace zip
