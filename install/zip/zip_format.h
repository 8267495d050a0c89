#pragma once

#include <cstddef>
#include <cstdint>

// Record layouts of the ZIP format (PKWARE APPNOTE 6.3.x, sections 4.3.7, 4.3.12, 4.3.14 to 4.3.16).
// Offsets are from the start of each record; every multi-byte field is little-endian.
namespace zip {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;     // "PK\3\4"
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;   // "PK\1\2"
constexpr std::uint32_t kEndOfCentralDirSignature = 0x06054b50; // "PK\5\6"
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;    // "PK\6\7"
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;  // "PK\6\6"

constexpr std::size_t kSignatureSize = 4;
constexpr std::size_t kLocalHeaderSize = 30;     // signature included, name and extra field excluded
constexpr std::size_t kCentralHeaderSize = 46;   // signature included, name, extra and comment excluded
constexpr std::size_t kEndOfCentralDirSize = 22; // signature included, comment excluded
constexpr std::size_t kZip64LocatorSize = 20;    // signature included; sits right before the end record
constexpr std::size_t kZip64EndRecordSize = 56;  // signature included, extensible data excluded
constexpr std::size_t kMaxArchiveCommentSize = 65535;

namespace local {
constexpr std::size_t kRequiredVersion = 4;
constexpr std::size_t kFlag = 6;
constexpr std::size_t kCompressionMethod = 8;
constexpr std::size_t kModifiedDateTime = 10; // MS-DOS time (2 bytes), then date (2 bytes)
constexpr std::size_t kCrc32 = 14;
constexpr std::size_t kCompressedSize = 18;
constexpr std::size_t kUncompressedSize = 22;
constexpr std::size_t kFileNameLength = 26;
constexpr std::size_t kExtraFieldLength = 28;
} // namespace local

namespace central {
constexpr std::size_t kMadeByVersion = 4;
constexpr std::size_t kRequiredVersion = 6;
constexpr std::size_t kFlag = 8;
constexpr std::size_t kCompressionMethod = 10;
constexpr std::size_t kModifiedDateTime = 12;
constexpr std::size_t kCrc32 = 16;
constexpr std::size_t kCompressedSize = 20;
constexpr std::size_t kUncompressedSize = 24;
constexpr std::size_t kFileNameLength = 28;
constexpr std::size_t kExtraFieldLength = 30;
constexpr std::size_t kFileCommentLength = 32;
constexpr std::size_t kDiskNumberStart = 34;
constexpr std::size_t kInternalAttributes = 36;
constexpr std::size_t kExternalAttributes = 38;
constexpr std::size_t kLocalHeaderOffset = 42;
} // namespace central

namespace eocd {
constexpr std::size_t kDiskNumber = 4;
constexpr std::size_t kCentralDirDisk = 6;
constexpr std::size_t kEntriesOnDisk = 8;
constexpr std::size_t kTotalEntries = 10;
constexpr std::size_t kCentralDirSize = 12;
constexpr std::size_t kCentralDirOffset = 16;
constexpr std::size_t kCommentLength = 20; // the record's last field; the comment follows it
} // namespace eocd

// The ZIP64 end record's fields are 4 or 8 bytes wide (APPNOTE 4.3.14).
namespace zip64eocd {
constexpr std::size_t kRecordSize = 4;          // 8 bytes: the size of what follows this field
constexpr std::size_t kRecordSizeExcluded = 12; // the signature and the size field itself
constexpr std::size_t kDiskNumber = 16;
constexpr std::size_t kCentralDirDisk = 20;
constexpr std::size_t kEntriesOnDisk = 24;
constexpr std::size_t kTotalEntries = 32;
constexpr std::size_t kCentralDirSize = 40;
constexpr std::size_t kCentralDirOffset = 48;
} // namespace zip64eocd

namespace zip64locator {
constexpr std::size_t kEndRecordDisk = 4;
constexpr std::size_t kEndRecordOffset = 8; // 8 bytes
constexpr std::size_t kTotalDisks = 16;
} // namespace zip64locator

// General-purpose flag bits.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040; // set with bit 0 by PKWARE's strong encryption
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

// Host system in the high byte of "version made by" (APPNOTE 4.4.2.2).
constexpr std::uint8_t kHostMsDos = 0;

// A field holding all ones means "see the ZIP64 record" (APPNOTE 4.4.1.4); for the 16-bit entry count
// only when a ZIP64 locator is present, since 65535 is also a real count.
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kZip64CountMarker = 0xFFFF;

// Extra field blocks: 2-byte id, 2-byte data size, then the data.
constexpr std::size_t kExtraBlockHeaderSize = 4;
// The sizes of a ZIP64 entry (APPNOTE 4.5.3): 8 bytes each for those whose header field holds the marker,
// the uncompressed size first; a local header's block holds both.
constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::uint16_t kExtraInfoZipUnicodePath = 0x7075; // version (1), CRC-32 of the name (4), UTF-8 name
constexpr std::size_t kUnicodePathPrefixSize = 5;

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t ReadLe64(const std::uint8_t* p) {
    return ReadLe32(p) | (std::uint64_t{ReadLe32(p + 4)} << 32);
}

} // namespace zip
