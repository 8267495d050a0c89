/*
 * Tests DecodePng and ReadPngSize against PNG files built in memory. DecodeCases lists well-formed
 * files and RejectCases damaged or unsupported ones, each with a part of the expected message.
 * Both start from chunks made by pngtest, let an edit change them, and serialize the result; some
 * faults are instead made by changing bytes of the finished file. Both tables are used twice: once
 * to check decoding, and once to check that reading only the size accepts or refuses the same
 * headers. The case names link the two uses, since the size test looks up header faults by name.
 */
#include "ui/png/png_decoder.h"

#include "tests/ui/png/png_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using pngtest::Bytes;
using pngtest::Chunk;

namespace {

// Noise reaches every branch of the Paeth predictor and every byte wrap-around of the filters.
Bytes NoisePixels(std::size_t count, std::uint32_t seed) {
    Bytes pixels(count);
    for (std::uint8_t& byte : pixels) {
        // The unsigned multiplication wraps at 2^32, and the top byte is used because the low bits
        // of such a generator repeat after short periods. The same seed gives the same bytes, so
        // failures can be repeated.
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return pixels;
}

// Expects whole RGB triples; a length that is not a multiple of 3 would read past the end.
Bytes ToRgba(const Bytes& rgb) {
    Bytes rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 0xFF});
    return rgba;
}

// One well-formed file, described by its size, colour type, row filters and chunk layout. The
// pixels are not stored, as each test makes its own.
struct DecodeCase {
    std::string name;
    std::uint32_t width, height;
    bool alpha;
    // May be shorter than the height: a single entry serves all five rows of the 7 x 5 cases.
    std::vector<std::uint8_t> filters;
    // Number of IDAT chunks the compressed data is split into. Zero is a special value that asks
    // for one chunk per compressed byte.
    std::size_t idatParts = 1;
    // Rearranges the chunks of the well-formed file (extra chunks, split data).
    std::function<void(std::vector<Chunk>&)> edit = nullptr;
};

std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases;
    const char* filterNames[] = {"None", "Sub", "Up", "Average", "Paeth"};
    for (bool alpha : {false, true}) {
        const std::string type = alpha ? "RGBA " : "RGB ";
        for (std::uint8_t filter = 0; filter <= 4; ++filter) {
            cases.push_back({type + filterNames[filter], 7, 5, alpha, {filter}});
            // One column: Sub, Average and Paeth have no left neighbour anywhere.
            cases.push_back({type + filterNames[filter] + " one column", 1, 4, alpha, {filter}});
        }
        cases.push_back({type + "filter changing every row", 9, 10, alpha, {0, 1, 2, 3, 4}});
    }
    cases.push_back({"1 x 1", 1, 1, true, {4}});
    // Noise hardly compresses, so these 621 * 229 * 4 = 568,836 pixel bytes leave a long piece of
    // the stream in each of the five chunks.
    cases.push_back({"window-sized, data over five IDAT chunks", 621, 229, true, {4, 1, 2, 3, 0}, 5});
    // Cuts the stream at every possible place, even inside the zlib header and the checksum, so
    // the decoder has to carry its state from chunk to chunk.
    cases.push_back({"one IDAT chunk per compressed byte", 6, 4, false, {3, 4}, 0});
    cases.push_back({"ancillary chunks and a suggested palette are skipped",
                     5,
                     3,
                     true,
                     {1},
                     2,
                     [](std::vector<Chunk>& chunks) {
                         // Each insertion counts the ones before it, giving IHDR, tEXt, PLTE,
                         // pHYs, the image data, zzZz and IEND. Nothing lands between the IDAT
                         // chunks, which would be an error of its own.
                         chunks.insert(chunks.begin() + 1, {"tEXt", {'K', 0, 'v'}});
                         chunks.insert(chunks.begin() + 2, {"PLTE", {1, 2, 3}});
                         chunks.insert(chunks.begin() + 3, {"pHYs", Bytes(9, 0)});
                         chunks.insert(chunks.end() - 1, {"zzZz", Bytes(40, 7)});
                     }});
    cases.push_back({"empty IDAT chunks within the run", 5, 3, false, {2}, 2, [](std::vector<Chunk>& chunks) {
                         // From IHDR, IDAT, IDAT, IEND this makes one empty chunk before the first
                         // data chunk and one between the two. An empty chunk must neither end the
                         // run nor count as the end of the data.
                         chunks.insert(chunks.begin() + 1, {"IDAT", {}});
                         chunks.insert(chunks.begin() + 3, {"IDAT", {}});
                     }});
    cases.push_back({"bytes after IEND are ignored", 3, 3, true, {0}, 1, [](std::vector<Chunk>& chunks) {
                         chunks.push_back({"tEXt", {'x', 0}});
                     }});
    return cases;
}

TEST(PngDecoder, DecodesEveryColourTypeFilterAndChunkLayout) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        // The seed comes from the size, so 7 x 5 uses 7 + 31 * 5 = 162, and pictures of different
        // shapes get different noise.
        const Bytes pixels =
            NoisePixels(std::size_t{c.width} * c.height * (c.alpha ? 4 : 3), c.width + 31 * c.height);
        std::size_t parts = c.idatParts;
        // The compressed length is not known in advance, so the same rows are filtered and
        // compressed once just to measure it. This must use the same filters and row length as the
        // real file, or the chunks would no longer hold one byte each.
        if (parts == 0) {
            const std::size_t rowBytes = c.width * (c.alpha ? 4 : 3);
            parts = pngtest::Compress(pngtest::FilterScanlines(pixels, rowBytes, c.alpha ? 4 : 3, c.filters))
                        .size();
        }
        std::vector<Chunk> chunks =
            pngtest::MakePngChunks(c.width, c.height, c.alpha, pixels, c.filters, parts);
        // The edit works on chunks, before they are serialized into a file.
        if (c.edit) c.edit(chunks);
        const PngImage image = DecodePng(pngtest::Serialize(chunks));
        EXPECT_EQ(image.width, static_cast<int>(c.width));
        EXPECT_EQ(image.height, static_cast<int>(c.height));
        EXPECT_EQ(image.hasAlpha, c.alpha);
        // The result has four bytes per pixel even for an RGB file, so the expected pixels get an
        // alpha of 255 there.
        EXPECT_TRUE(image.rgba == (c.alpha ? pixels : ToRgba(pixels)));
    }
}

// ---- rejected inputs ----

const std::uint32_t kWidth = 4, kHeight = 3;

// The base of the rejected files: IHDR at index 0, one IDAT at index 1 and IEND last. The edits
// below rely on these positions. Its pixels come from a fixed seed, so the file is the same on
// every call.
std::vector<Chunk> GoodChunks() {
    return pngtest::MakePngChunks(kWidth, kHeight, true, NoisePixels(kWidth * kHeight * 4, 5), {4});
}

Bytes GoodFile() {
    return pngtest::Serialize(GoodChunks());
}

// Starts from a valid header and swaps in the edited one, leaving the 4 x 3 RGBA image data as it
// was. The header fault therefore has to be reported before the data is found not to fit.
Bytes WithHeader(const std::function<void(pngtest::Header&)>& edit) {
    pngtest::Header header{kWidth, kHeight};
    edit(header);
    std::vector<Chunk> chunks = GoodChunks();
    chunks[0] = pngtest::MakeHeaderChunk(header);
    return pngtest::Serialize(chunks);
}

Bytes WithChunks(const std::function<void(std::vector<Chunk>&)>& edit) {
    std::vector<Chunk> chunks = GoodChunks();
    edit(chunks);
    return pngtest::Serialize(chunks);
}

// Image data for the 4 x 3 RGBA header, made from `rows` rows and these filter bytes.
Bytes RowData(std::size_t rows, std::vector<std::uint8_t> filters = {0}) {
    // Each row is one filter byte and 16 pixel bytes, so the correct 3 rows decompress to 51
    // bytes, 2 rows to 34 and 4 rows to 68.
    return pngtest::Compress(
        pngtest::FilterScanlines(NoisePixels(rows * kWidth * 4, 9), kWidth * 4, 4, filters));
}

// Puts other data into a valid file. The chunk itself stays well formed, so the fault shows only
// in decompression or in the row checks.
Bytes WithData(const Bytes& compressed) {
    return WithChunks([&](std::vector<Chunk>& chunks) { chunks[1].data = compressed; });
}

// Offset of the first IDAT chunk's length field in GoodFile(): signature, then IHDR (12 + 13 bytes).
constexpr std::size_t kIdatOffset = 8 + 25;

// A file that must be refused. The name is also a key: the size test lists by name the cases whose
// fault lies in the header, so a renamed header case has to be renamed there too.
struct RejectCase {
    std::string name;
    Bytes file;
    std::string message; // a part of the expected message
};

std::vector<RejectCase> RejectCases() {
    std::vector<RejectCase> cases;
    cases.push_back({"empty input", {}, "bad signature"});
    Bytes badSignature = GoodFile();
    badSignature[1] = 'Q';
    cases.push_back({"bad signature", badSignature, "bad signature"});
    cases.push_back({"signature only", pngtest::Serialize({}), "missing IHDR"});

    Bytes cut = GoodFile();
    // Of IDAT's four CRC bytes one remains, so its header and data are complete and the chunk can
    // still be named in the message.
    cut.resize(cut.size() - 12 - 3); // IEND gone, IDAT's CRC cut short
    cases.push_back({"file cut inside a chunk", cut, "truncated chunk IDAT"});
    Bytes cutHeader = GoodFile();
    // Length and type together need 8 bytes, so with 7 left there is no chunk name to report and
    // the message gives an offset.
    cutHeader.resize(cutHeader.size() - 5); // IEND's 12 bytes cut to 7
    cases.push_back({"file cut inside a chunk header", cutHeader, "truncated chunk at offset"});
    Bytes huge = GoodFile();
    huge[kIdatOffset] = 0xFF; // length 0xFF.... : above 2^31 - 1
    cases.push_back({"chunk length above the format's limit", huge, "above the format's limit"});
    Bytes long31 = GoodFile();
    long31[kIdatOffset] = 0x7F; // length 0x7F...: allowed, but far beyond the file
    cases.push_back({"chunk length beyond the end of the file", long31, "truncated chunk IDAT"});
    Bytes badType = GoodFile();
    // Offset 4 is the first letter of the type, so this changes the second. The CRC covers the
    // type and no longer matches either, so the letters have to be checked before the CRC.
    badType[kIdatOffset + 5] = '1';
    cases.push_back({"chunk type not made of letters", badType, "invalid chunk type"});
    Bytes badCrc = GoodFile();
    // Flips one bit in the third data byte. The CRC must be compared before decompression, or
    // another message could come first.
    badCrc[kIdatOffset + 8 + 2] ^= 0x01;
    cases.push_back({"CRC mismatch", badCrc, "CRC mismatch in chunk IDAT"});

    cases.push_back({"IHDR missing", WithChunks([](auto& c) { c.erase(c.begin()); }), "missing IHDR"});
    cases.push_back({"IHDR not first", WithChunks([](auto& c) {
                         c.insert(c.begin(), Chunk{"tEXt", {'a', 0}});
                     }),
                     "the first chunk is tEXt"});
    cases.push_back(
        {"IHDR twice", WithChunks([](auto& c) { c.insert(c.begin() + 1, c[0]); }), "duplicate IHDR"});
    cases.push_back(
        {"IHDR too short", WithChunks([](auto& c) { c[0].data.pop_back(); }), "IHDR chunk has 12 bytes"});
    cases.push_back({"IDAT missing", WithChunks([](auto& c) { c.erase(c.begin() + 1); }), "missing IDAT"});
    // Both chunks are gone, and the missing image data is the one reported.
    cases.push_back({"IDAT and IEND missing", WithChunks([](auto& c) { c.resize(1); }), "missing IDAT"});
    cases.push_back({"IEND missing", WithChunks([](auto& c) { c.pop_back(); }), "missing IEND"});
    // An upper-case first letter marks a chunk as critical, so it cannot be skipped as the unknown
    // zzZz is in the accepted cases.
    cases.push_back({"unknown critical chunk", WithChunks([](auto& c) {
                         c.insert(c.begin() + 1, Chunk{"QXYZ", {}});
                     }),
                     "unsupported critical chunk QXYZ"});
    cases.push_back(
        {"IDAT chunks not consecutive", WithChunks([](auto& c) {
             // The copy is needed because the next line cuts the second half off the original, and
             // that half is inserted again after the tEXt chunk.
             Bytes data = c[1].data;
             c[1].data.resize(data.size() / 2);
             c.insert(c.begin() + 2, Chunk{"tEXt", {'a', 0}});
             c.insert(c.begin() + 3, Chunk{"IDAT", Bytes(data.begin() + data.size() / 2, data.end())});
         }),
         "not consecutive"});

    cases.push_back({"width zero", WithHeader([](auto& h) { h.width = 0; }), "width is zero"});
    cases.push_back({"height zero", WithHeader([](auto& h) { h.height = 0; }), "height is zero"});
    // One above the limit, so the smallest width that is refused.
    cases.push_back({"width above the limit", WithHeader([](auto& h) { h.width = 16385; }),
                     "width 16385 exceeds the limit of 16384"});
    // As a signed int this value would be negative and pass a check for the upper limit, so the
    // comparison has to be made unsigned.
    cases.push_back({"height far above the limit", WithHeader([](auto& h) { h.height = 0x80000000u; }),
                     "exceeds the limit of 16384"});
    cases.push_back(
        {"16-bit RGBA", WithHeader([](auto& h) { h.bitDepth = 16; }), "unsupported bit depth 16"});
    // The comma operator makes both assignments one statement; colour type 2 is RGB without alpha.
    cases.push_back({"16-bit RGB", WithHeader([](auto& h) { h.bitDepth = 16, h.colourType = 2; }),
                     "unsupported bit depth 16"});
    cases.push_back({"palette", WithHeader([](auto& h) { h.colourType = 3; }), "colour type 3 (palette"});
    cases.push_back(
        {"greyscale", WithHeader([](auto& h) { h.colourType = 0; }), "colour type 0 (greyscale)"});
    cases.push_back({"greyscale with alpha", WithHeader([](auto& h) { h.colourType = 4; }),
                     "colour type 4 (greyscale with alpha)"});
    // PNG defines no colour type 7, so the message differs from the ones for valid but unsupported
    // types.
    cases.push_back(
        {"invalid colour type", WithHeader([](auto& h) { h.colourType = 7; }), "invalid colour type 7"});
    // Interlace method 1 exists in PNG but is unsupported, while the next case uses a method the
    // format does not define.
    cases.push_back({"interlaced", WithHeader([](auto& h) { h.interlace = 1; }), "interlaced"});
    cases.push_back({"unknown interlace method", WithHeader([](auto& h) { h.interlace = 2; }),
                     "unknown interlace method 2"});
    cases.push_back({"unknown compression method", WithHeader([](auto& h) { h.compression = 1; }),
                     "unknown compression method 1"});
    cases.push_back({"unknown filter method", WithHeader([](auto& h) { h.filterMethod = 1; }),
                     "unknown filter method 1"});

    // Rows count from zero: row 0 uses filter 0 and row 1 the undefined filter 5.
    cases.push_back({"bad filter type", WithData(RowData(kHeight, {0, 5})), "bad filter type 5 on row 1"});
    cases.push_back({"image data too short", WithData(RowData(kHeight - 1)), "image data too short"});
    cases.push_back({"image data too long", WithData(RowData(kHeight + 1)), "image data too long"});
    // The first IDAT already holds a complete stream with all its rows. The second follows it
    // directly, so the run is unbroken and only the two surplus bytes are wrong.
    cases.push_back({"data after the end of the zlib stream", WithChunks([](auto& c) {
                         c.insert(c.begin() + 2, Chunk{"IDAT", {0x03, 0x00}});
                     }),
                     "image data too long"});
    // All rows can still be decompressed, so a decoder that stopped once it had enough pixels
    // would miss this.
    Bytes noChecksum = RowData(kHeight);
    noChecksum.resize(noChecksum.size() - 4); // zlib's Adler-32 trailer gone
    cases.push_back({"zlib stream cut off", WithData(noChecksum), "cut off"});
    cases.push_back(
        {"corrupt zlib data", WithData({0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF}), "corrupt image data"});
    Bytes badAdler = RowData(kHeight);
    // The rows are intact and only the last checksum byte differs, so the stream has to be read to
    // its end to notice.
    badAdler.back() ^= 0x01;
    cases.push_back({"zlib checksum wrong", WithData(badAdler), "corrupt image data"});
    return cases;
}

TEST(PngDecoder, RejectsDamagedAndUnsupportedFilesWithAClearMessage) {
    for (const RejectCase& c : RejectCases()) {
        SCOPED_TRACE(c.name);
        try {
            DecodePng(c.file);
            ADD_FAILURE() << "decoded without an error";
        } catch (const EPngError& e) {
            // Only a part of the message is compared. An exception of another type is not caught
            // here and would end the test, leaving the later cases unrun.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << "message: " << e.what();
        }
    }
}

// The size comes from the header alone, with the decoder's own checks of what it reads; damage beyond the
// header shows only when the picture is decoded.
TEST(PngDecoder, ReadsTheSizeFromTheHeaderWithTheSameChecks) {
    // Cases that ReadPngSize must refuse too. A duplicate IHDR is not among them, because the
    // first header is sound and reading stops there; the file cut inside a chunk header is cut at
    // IEND.
    const std::set<std::string> headerFaults = {"empty input",
                                                "bad signature",
                                                "signature only",
                                                "IHDR missing",
                                                "IHDR not first",
                                                "IHDR too short",
                                                "width zero",
                                                "height zero",
                                                "width above the limit",
                                                "height far above the limit",
                                                "16-bit RGBA",
                                                "16-bit RGB",
                                                "palette",
                                                "greyscale",
                                                "greyscale with alpha",
                                                "invalid colour type",
                                                "interlaced",
                                                "unknown interlace method",
                                                "unknown compression method",
                                                "unknown filter method"};
    for (const RejectCase& c : RejectCases()) {
        SCOPED_TRACE(c.name);
        // Stays empty if decoding succeeds, so a refusal by ReadPngSize alone also fails the
        // comparison of messages.
        std::string decodeError;
        try {
            DecodePng(c.file);
        } catch (const EPngError& e) {
            decodeError = e.what();
        }
        try {
            // One expected size serves for every case, because the files without a header fault
            // all keep the 4 x 3 header.
            EXPECT_EQ(ReadPngSize(c.file), (PngSize{kWidth, kHeight}));
            EXPECT_FALSE(headerFaults.contains(c.name)) << "a header fault was not seen";
        } catch (const EPngError& e) {
            EXPECT_TRUE(headerFaults.contains(c.name))
                << "refused for what lies beyond the header: " << e.what();
            EXPECT_EQ(e.what(), decodeError);
        }
    }
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        // Only the size is checked here, so a constant fill is enough and the number of IDAT
        // chunks is left at its default. The edits must therefore also work on a file of just
        // three chunks.
        const Bytes pixels(std::size_t{c.width} * c.height * (c.alpha ? 4 : 3), 0x33);
        std::vector<Chunk> chunks = pngtest::MakePngChunks(c.width, c.height, c.alpha, pixels, c.filters);
        if (c.edit) c.edit(chunks);
        // The casts are required because brace initialization refuses to narrow a run-time
        // uint32_t to int; kWidth and kHeight above need none, being constants that fit.
        EXPECT_EQ(ReadPngSize(pngtest::Serialize(chunks)),
                  (PngSize{static_cast<int>(c.width), static_cast<int>(c.height)}));
    }
}

} // namespace
