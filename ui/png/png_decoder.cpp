/*
 * Turns the bytes of a PNG file into 8-bit RGBA pixels, or reads just the size from its header.
 * Both entry points check the signature, then take chunks through ReadChunk, which moves the
 * caller's position forward. A full decode feeds the IDAT data to an inflater sized from the
 * header, which is why IHDR has to come first; it then undoes the row filters in place and hands
 * the same buffer to ToRgba. Errors detected here leave as EPngError, so a partly decoded picture
 * is never returned.
 */
#include "ui/png/png_decoder.h"

#include "ui/png/png_filters.h"
#include "ui/png/png_format.h"
#include "ui/png/png_inflater.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <zlib.h>

namespace {

using png::kChunkOverhead;

// A view of one chunk: data points into the caller's file bytes and lives only as long as they do.
// The fifth byte of type stays zero, so messages can append it as a C string.
struct Chunk {
    char type[5] = {};
    std::span<const std::uint8_t> data;

    bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
    // §5.4: bit 5 of the first type byte clear (upper case) marks a chunk a decoder must understand.
    bool Critical() const { return (type[0] & 0x20) == 0; }
};

// What the decoder keeps of IHDR once ParseHeader has accepted it; bytesPerPixel is then 3 or 4.
struct Header {
    std::uint32_t width = 0, height = 0;
    std::size_t bytesPerPixel = 0;
    bool hasAlpha = false;
};

[[noreturn]] void Fail(const std::string& what) {
    throw EPngError("PNG: " + what);
}

bool IsLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the chunk at `pos`, checks its bounds and CRC, and advances `pos` past it.
Chunk ReadChunk(std::span<const std::uint8_t> bytes, std::size_t& pos) {
    // Cannot wrap: callers start just past a checked signature, and pos only advances over chunks
    // found to fit.
    const std::size_t left = bytes.size() - pos;
    if (left < kChunkOverhead)
        Fail("truncated chunk at offset " + std::to_string(pos) + ": " + std::to_string(left) +
             " bytes left, a chunk needs at least " + std::to_string(kChunkOverhead));
    const std::uint8_t* p = bytes.data() + pos;
    const std::uint32_t length = png::ReadBigEndian32(p);
    const std::uint8_t* type = p + png::kChunkLengthSize;
    // Checked before the type is copied, so later messages print nothing but letters.
    if (!std::all_of(type, type + png::kChunkTypeSize, IsLetter))
        Fail("invalid chunk type at offset " + std::to_string(pos));
    Chunk chunk;
    std::memcpy(chunk.type, type, png::kChunkTypeSize);
    if (length > png::kMaxChunkLength)
        Fail(std::string("chunk ") + chunk.type + " declares a length of " + std::to_string(length) +
             ", above the format's limit of 2^31 - 1");
    // Subtracting from left, already known to cover the overhead, avoids a sum that could
    // overflow. With 30 bytes left and 12 of overhead, a length of 18 passes and 19 fails.
    if (length > left - kChunkOverhead)
        Fail(std::string("truncated chunk ") + chunk.type + ": " + std::to_string(length) +
             " data bytes declared, " + std::to_string(left - kChunkOverhead) + " present");
    chunk.data = bytes.subspan(pos + png::kChunkLengthSize + png::kChunkTypeSize, length);
    // The CRC covers the type and the data, not the length.
    uLong crc = crc32(0L, type, static_cast<uInt>(png::kChunkTypeSize));
    crc = crc32(crc, chunk.data.data(), static_cast<uInt>(length));
    // The bounds check above counted these four bytes as part of the overhead.
    const std::uint32_t stored = png::ReadBigEndian32(chunk.data.data() + length);
    if (static_cast<std::uint32_t>(crc) != stored) Fail(std::string("CRC mismatch in chunk ") + chunk.type);
    pos += kChunkOverhead + length;
    return chunk;
}

// Names the valid colour types that are not decoded, so that ParseHeader can tell unsupported from
// invalid; null means invalid, as the truecolour types are handled before the call.
const char* ColourTypeName(std::uint8_t colourType) {
    switch (colourType) {
    case png::kGreyscale:
        return "greyscale";
    case png::kIndexed:
        return "palette (indexed-colour)";
    case png::kGreyscaleAlpha:
        return "greyscale with alpha";
    default:
        return nullptr;
    }
}

void CheckDimension(const char* name, std::uint32_t value) {
    if (value == 0) Fail(std::string("image ") + name + " is zero");
    if (value > png::kMaxDimension)
        Fail(std::string("image ") + name + " " + std::to_string(value) + " exceeds the limit of " +
             std::to_string(png::kMaxDimension));
}

Header ParseHeader(std::span<const std::uint8_t> data) {
    // The fixed offsets read below, up to 12, rely on this exact size.
    if (data.size() != png::kIhdrSize)
        Fail("IHDR chunk has " + std::to_string(data.size()) + " bytes, expected " +
             std::to_string(png::kIhdrSize));
    Header header;
    header.width = png::ReadBigEndian32(data.data());
    header.height = png::ReadBigEndian32(data.data() + 4);
    const std::uint8_t bitDepth = data[8], colourType = data[9];
    const std::uint8_t compression = data[10], filterMethod = data[11], interlace = data[12];
    // Both dimensions are vetted before DecodePng multiplies them into buffer sizes.
    CheckDimension("width", header.width);
    CheckDimension("height", header.height);
    if (colourType == png::kTruecolour) {
        header.bytesPerPixel = 3;
    } else if (colourType == png::kTruecolourAlpha) {
        header.bytesPerPixel = 4;
        header.hasAlpha = true;
    } else if (const char* name = ColourTypeName(colourType)) {
        Fail(std::string("unsupported colour type ") + std::to_string(colourType) + " (" + name +
             "); only 8-bit RGB and RGBA are supported");
    } else {
        Fail("invalid colour type " + std::to_string(colourType));
    }
    // Tested after the colour type, so a 4-bit palette image is reported as a palette image, not
    // as a wrong depth.
    if (bitDepth != png::kSupportedBitDepth)
        Fail("unsupported bit depth " + std::to_string(bitDepth) + "; only 8-bit RGB and RGBA are supported");
    if (compression != png::kCompressionDeflate)
        Fail("unknown compression method " + std::to_string(compression));
    if (filterMethod != png::kFilterMethodAdaptive)
        Fail("unknown filter method " + std::to_string(filterMethod));
    if (interlace == png::kInterlaceAdam7) Fail("interlaced (Adam7) images are not supported");
    if (interlace != png::kInterlaceNone) Fail("unknown interlace method " + std::to_string(interlace));
    return header;
}

// Drops the filter-type bytes and widens RGB to RGBA. RGBA rows are moved down inside the scanline buffer,
// which then becomes the pixel buffer: the window's large pictures need no second copy.
PngImage ToRgba(const Header& header, std::vector<std::uint8_t>&& scanlines) {
    PngImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.hasAlpha = header.hasAlpha;
    const std::size_t width = header.width, rowBytes = width * header.bytesPerPixel;
    if (header.hasAlpha) {
        // Top to bottom, each row moves back by y + 1 bytes and never overwrites a row still to be
        // moved. At width 2, row 1 goes from offset 10 to 8 and row 2 from 19 to 16. Source and
        // target overlap, hence memmove.
        for (std::size_t y = 0; y < header.height; ++y)
            std::memmove(scanlines.data() + y * rowBytes, scanlines.data() + y * (rowBytes + 1) + 1,
                         rowBytes);
        scanlines.resize(rowBytes * header.height);
        image.rgba = std::move(scanlines);
        return image;
    }
    // RGB rows grow, from 7 bytes with the filter byte to 8 at width 2, so they need a buffer of
    // their own.
    image.rgba.resize(width * header.height * 4);
    std::uint8_t* out = image.rgba.data();
    for (std::size_t y = 0; y < header.height; ++y) {
        const std::uint8_t* in = scanlines.data() + y * (rowBytes + 1) + 1;
        for (std::size_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;
        }
    }
    return image;
}

void CheckSignature(std::span<const std::uint8_t> bytes) {
    // The size test comes first because std::equal reads a full signature's length from bytes.
    if (bytes.size() < png::kSignature.size() ||
        !std::equal(png::kSignature.begin(), png::kSignature.end(), bytes.begin()))
        Fail("not a PNG file (bad signature)");
}

} // namespace

// Stops after the first chunk, so damage further on goes unnoticed until DecodePng; PictureSet
// uses this to compare two sizes without decoding either.
PngSize ReadPngSize(std::span<const std::uint8_t> bytes) {
    CheckSignature(bytes);
    std::size_t pos = png::kSignature.size();
    if (pos == bytes.size()) Fail("missing IHDR chunk");
    const Chunk chunk = ReadChunk(bytes, pos);
    if (!chunk.Is("IHDR")) Fail(std::string("missing IHDR chunk: the first chunk is ") + chunk.type);
    const Header header = ParseHeader(chunk.data);
    // Both are at most kMaxDimension, so they fit an int.
    return {static_cast<int>(header.width), static_cast<int>(header.height)};
}

PngImage DecodePng(std::span<const std::uint8_t> bytes) {
    CheckSignature(bytes);

    std::size_t pos = png::kSignature.size();
    // The two optionals also record progress: header is set by IHDR, inflater by the first IDAT.
    std::optional<Header> header;
    std::optional<png::Inflater> inflater;
    std::size_t rowBytes = 0, scanlineBytes = 0;
    bool idatDone = false; // a chunk other than IDAT came after the IDATs
    for (;;) {
        if (pos == bytes.size()) {
            if (!header) Fail("missing IHDR chunk");
            if (!inflater) Fail("missing IDAT chunk");
            Fail("missing IEND chunk");
        }
        const Chunk chunk = ReadChunk(bytes, pos);
        if (!header && !chunk.Is("IHDR"))
            Fail(std::string("missing IHDR chunk: the first chunk is ") + chunk.type);
        if (chunk.Is("IEND")) break;
        if (chunk.Is("IDAT")) {
            // §5.6: the IDAT chunks form one contiguous run.
            if (idatDone) Fail("IDAT chunks are not consecutive");
            if (!inflater) inflater.emplace(scanlineBytes);
            // The IDATs carry one zlib stream that may be split at any byte, so the inflater lives
            // across chunks.
            inflater->Feed(chunk.data);
            continue;
        }
        // IDAT, tEXt, IDAT therefore fails at the third chunk.
        if (inflater) idatDone = true;
        if (chunk.Is("IHDR")) {
            if (header) Fail("duplicate IHDR chunk");
            header = ParseHeader(chunk.data);
            rowBytes = std::size_t{header->width} * header->bytesPerPixel;
            // Each row is preceded by its filter-type byte: a 100 x 50 RGB image has 300-byte rows
            // and 301 * 50 = 15050 bytes in all.
            scanlineBytes = (rowBytes + 1) * header->height;
        } else if (chunk.Is("PLTE")) {
            // A suggested palette for truecolour images (§11.2.3); we draw the true colours.
        } else if (chunk.Critical()) {
            Fail(std::string("unsupported critical chunk ") + chunk.type);
        }
        // Ancillary chunks (text, gamma, physical size...) carry nothing the window draws.
    }

    // IEND may directly follow IHDR, which ends the loop with no inflater.
    if (!inflater) Fail("missing IDAT chunk");
    std::vector<std::uint8_t>& scanlines = inflater->Output();
    if (scanlines.size() < scanlineBytes)
        Fail("image data too short: " + std::to_string(scanlines.size()) + " of " +
             std::to_string(scanlineBytes) + " bytes");
    // Enough bytes for every row do not prove that the stream reached its end.
    if (!inflater->Finished()) Fail("image data is cut off before the end of its zlib stream");
    // Has to run before ToRgba, which discards the filter-type bytes.
    png::Unfilter(scanlines, rowBytes, header->height, header->bytesPerPixel);
    return ToRgba(*header, std::move(scanlines));
}
