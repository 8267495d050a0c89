/*
 * Builds PNG files in memory, from raw pixels to finished bytes. MakePngChunks runs the usual
 * path: pixels are filtered row by row, the filtered rows are compressed as one zlib stream, and
 * that stream is cut into chunks. Serialize then turns a chunk list into file bytes and works out
 * lengths and CRCs only there, so a test may alter, drop or reorder chunks beforehand and still
 * get matching ones.
 */
#include "tests/ui/png/png_writer.h"

#include <cstdlib>
#include <stdexcept>

#include <zlib.h>

namespace pngtest {
namespace {

void PutBigEndian32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The order of the comparisons settles ties: a before b before c, which a decoder must repeat
// exactly. With a=12, b=6, c=10, p is 8 and the distances are 4, 2, 2, so b wins over c.
int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace

Chunk MakeHeaderChunk(const Header& header) {
    Chunk chunk{"IHDR", {}};
    PutBigEndian32(chunk.data, header.width);
    PutBigEndian32(chunk.data, header.height);
    chunk.data.insert(chunk.data.end(), {header.bitDepth, header.colourType, header.compression,
                                         header.filterMethod, header.interlace});
    return chunk;
}

Bytes FilterScanlines(const Bytes& pixels, std::size_t rowBytes, std::size_t bpp,
                      const std::vector<std::uint8_t>& filters) {
    const std::size_t height = rowBytes == 0 ? 0 : pixels.size() / rowBytes;
    Bytes out;
    const Bytes zeros(rowBytes, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t filter = filters[y % filters.size()];
        const std::uint8_t* row = pixels.data() + y * rowBytes;
        // The row above the first counts as all zeros.
        const std::uint8_t* up = y == 0 ? zeros.data() : row - rowBytes;
        out.push_back(filter);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // Neighbours come from the unfiltered pixels, not from `out`, because a decoder
            // predicts from bytes it has already restored.
            const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4:
                predicted = Paeth(a, b, c);
                break;
            default:
                break;
            }
            // The difference wraps modulo 256: 5 predicted as 10 is stored as 251, and adding 10
            // back gives 5.
            out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
        }
    }
    return out;
}

Bytes Compress(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    // compressBound gives the worst case; compress2 then sets `size` to the length really used, to
    // which the buffer is cut.
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) !=
        Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::vector<Chunk> MakeDataChunks(const Bytes& compressed, std::size_t parts) {
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < parts; ++i) {
        // Multiplying before dividing spreads the remainder and leaves no gaps: 10 bytes in 3
        // parts split at 3 and 6, giving 3, 3 and 4. More parts than bytes gives some empty
        // chunks.
        const std::size_t begin = compressed.size() * i / parts, end = compressed.size() * (i + 1) / parts;
        chunks.push_back({"IDAT", Bytes(compressed.begin() + begin, compressed.begin() + end)});
    }
    return chunks;
}

Bytes Serialize(const std::vector<Chunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk& chunk : chunks) {
        PutBigEndian32(out, static_cast<std::uint32_t>(chunk.data.size()));
        const std::size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        // The CRC covers type and data but not the length field.
        const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
        PutBigEndian32(out, static_cast<std::uint32_t>(crc));
    }
    return out;
}

std::vector<Chunk> MakePngChunks(std::uint32_t width, std::uint32_t height, bool alpha, const Bytes& pixels,
                                 const std::vector<std::uint8_t>& filters, std::size_t idatParts) {
    const std::size_t bpp = alpha ? 4 : 3;
    Header header{width, height};
    header.colourType = alpha ? 6 : 2;
    std::vector<Chunk> chunks = {MakeHeaderChunk(header)};
    const Bytes compressed = Compress(FilterScanlines(pixels, width * bpp, bpp, filters));
    for (Chunk& idat : MakeDataChunks(compressed, idatParts))
        chunks.push_back(std::move(idat));
    chunks.push_back({"IEND", {}});
    return chunks;
}

} // namespace pngtest
