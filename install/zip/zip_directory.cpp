#include "install/zip/zip_directory.h"

#include "install/zip/zip_error.h"
#include "install/zip/zip_format.h"

#include <algorithm>

namespace zip {

namespace {

struct EndRecord {
    std::uint64_t position;
    std::uint16_t totalEntries;
    std::uint32_t directorySize;
    std::uint32_t directoryOffset;
};

// APPNOTE 4.3.16: the end record is last, followed only by a comment of at most 65535 bytes.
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
        EndRecord end{start + at, ReadLe16(record + eocd::kTotalEntries),
                      ReadLe32(record + eocd::kCentralDirSize), ReadLe32(record + eocd::kCentralDirOffset)};
        // Some packers add ZIP64 records to small archives: only a field that really overflowed into
        // them makes the archive one this reader cannot read.
        const bool hasLocator =
            at >= kZip64LocatorSize && ReadLe32(record - kZip64LocatorSize) == kZip64LocatorSignature;
        if ((hasLocator && end.totalEntries == kZip64CountMarker) || end.directoryOffset == kZip64Marker ||
            end.directorySize == kZip64Marker) {
            throw EZipError(kZip64);
        }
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
    return {std::move(entries), end.directoryOffset, at};
}

LocalHeader ReadLocalHeader(ArchiveReader& archive, std::uint32_t offset) {
    if (!archive.Contains(offset, kSignatureSize)) throw EZipError(kStreamRead);
    if (ReadLe32(archive.Fetch(offset, kSignatureSize).data()) != kLocalHeaderSignature) {
        throw EZipError(kLocalSignature);
    }
    if (!archive.Contains(offset, kLocalHeaderSize)) throw EZipError(kStreamRead);
    const std::uint8_t* fixed = archive.Fetch(offset, kLocalHeaderSize).data();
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
    const std::uint8_t* p = archive.Fetch(offset, kLocalHeaderSize + variable).data() + kLocalHeaderSize;
    h.FileName = Bytes(p, h.FileNameLength);
    h.ExtraField = Bytes(p + h.FileNameLength, h.ExtraFieldLength);
    return {std::move(h), std::uint64_t{offset} + kLocalHeaderSize + variable};
}

std::optional<std::uint64_t> LocalDataOffset(ArchiveReader& archive, std::uint32_t offset) {
    if (!archive.Contains(offset, kLocalHeaderSize)) return std::nullopt;
    std::uint8_t fixed[kLocalHeaderSize];
    archive.Peek(offset, fixed);
    if (ReadLe32(fixed) != kLocalHeaderSignature) return std::nullopt;
    return std::uint64_t{offset} + kLocalHeaderSize + ReadLe16(fixed + local::kFileNameLength) +
           ReadLe16(fixed + local::kExtraFieldLength);
}

} // namespace zip
