#pragma once

#include <cstdint>
#include <vector>

// One archive entry as the reader hands it to a progress receiver. Read from the central directory,
// or, in a progress report, from the entry's local header (then the central-only fields are 0).
struct TZipHeader {
    std::uint16_t MadeByVersion = 0; // high byte: host system (0 = MS-DOS)
    std::uint16_t RequiredVersion = 0;
    std::uint16_t Flag = 0;
    std::uint16_t CompressionMethod = 0;
    std::uint32_t ModifiedDateTime = 0; // MS-DOS time in the low half, date in the high half
    std::uint32_t CRC32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FileNameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
    std::uint16_t FileCommentLength = 0;
    std::uint16_t DiskNumberStart = 0;
    std::uint16_t InternalAttributes = 0;
    std::uint32_t ExternalAttributes = 0; // low byte: MS-DOS attributes
    std::uint32_t LocalHeaderOffset = 0;
    std::vector<std::uint8_t> FileName; // as stored
    std::vector<std::uint8_t> ExtraField;
    std::vector<std::uint8_t> FileComment;
};
