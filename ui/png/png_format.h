#pragma once

// Named constants of the PNG format (ISO/IEC 15948, W3C PNG 2nd edition) and the limits we impose.

#include <array>
#include <cstddef>
#include <cstdint>

namespace png {

inline constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Every chunk is: length (4, big-endian), type (4), data (length), CRC-32 of type and data (4).
inline constexpr std::size_t kChunkLengthSize = 4;
inline constexpr std::size_t kChunkTypeSize = 4;
inline constexpr std::size_t kChunkCrcSize = 4;
inline constexpr std::size_t kChunkOverhead = kChunkLengthSize + kChunkTypeSize + kChunkCrcSize;
// §5.3: chunk lengths are limited to 2^31 - 1.
inline constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

// IHDR data: width (4), height (4), bit depth, colour type, compression, filter, interlace (1 each).
inline constexpr std::size_t kIhdrSize = 13;

enum ColourType : std::uint8_t {
    kGreyscale = 0,
    kTruecolour = 2,
    kIndexed = 3,
    kGreyscaleAlpha = 4,
    kTruecolourAlpha = 6,
};

enum FilterType : std::uint8_t {
    kFilterNone = 0,
    kFilterSub = 1,
    kFilterUp = 2,
    kFilterAverage = 3,
    kFilterPaeth = 4,
};

inline constexpr std::uint8_t kSupportedBitDepth = 8;
inline constexpr std::uint8_t kCompressionDeflate = 0;
inline constexpr std::uint8_t kFilterMethodAdaptive = 0;
inline constexpr std::uint8_t kInterlaceNone = 0;
inline constexpr std::uint8_t kInterlaceAdam7 = 1;

// Far above any picture of the window, and it keeps the RGBA buffer (at most 1 GiB) addressable.
inline constexpr std::uint32_t kMaxDimension = 16384;

inline std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

} // namespace png
