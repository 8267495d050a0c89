#pragma once

// A minimal PNG writer for building test pictures in code: chunks with correct CRCs, scanlines filtered
// with a chosen filter per row and zlib-compressed. It writes whatever header fields it is given, so
// tests can make deliberately unsupported or broken files too.

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string type; // four letters
    Bytes data;
};

struct Header {
    std::uint32_t width = 0, height = 0;
    std::uint8_t bitDepth = 8, colourType = 6, compression = 0, filterMethod = 0, interlace = 0;
};

Chunk MakeHeaderChunk(const Header& header);

// Filters `pixels` (height rows of rowBytes bytes) row by row; filters[y % filters.size()] picks a row's
// filter, and values above 4 are written as they are.
Bytes FilterScanlines(const Bytes& pixels, std::size_t rowBytes, std::size_t bytesPerPixel,
                      const std::vector<std::uint8_t>& filters);

Bytes Compress(const Bytes& data);

// The compressed data split into `parts` IDAT chunks of nearly equal size.
std::vector<Chunk> MakeDataChunks(const Bytes& compressed, std::size_t parts);

// Signature, then every chunk with its length and CRC.
Bytes Serialize(const std::vector<Chunk>& chunks);

// The usual layout: IHDR, IDAT (in `idatParts` pieces), IEND, for 8-bit RGB (3 bytes per pixel) or RGBA.
std::vector<Chunk> MakePngChunks(std::uint32_t width, std::uint32_t height, bool alpha, const Bytes& pixels,
                                 const std::vector<std::uint8_t>& filters, std::size_t idatParts = 1);

} // namespace pngtest
