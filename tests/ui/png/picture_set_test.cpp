/*
 * Checks how PictureSet chooses between a 1x and a 2x PNG file by DPI, and when it reads each of
 * them. Construction reads both headers and compares the sizes; image data is decoded only when
 * ForDpi picks that scale, and the picture of the other scale is then released. The helpers build
 * solid files, whose colour shows which one was drawn, and files with a good header but bad data,
 * which show when decoding happens. A set can also be made from one decoded picture, which then
 * serves at every DPI.
 */
#include "ui/png/picture_set.h"

#include "tests/ui/png/png_writer.h"
#include "ui/png/png_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

using pngtest::Bytes;

namespace {

// An opaque RGB file of one colour.
Bytes SolidFile(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bytes pixels;
    for (std::uint32_t i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {r, g, b});
    return pngtest::Serialize(pngtest::MakePngChunks(width, height, false, pixels, {0}));
}

// A file whose header is sound and whose image data is not: only decoding it fails.
Bytes DamagedDataFile(std::uint32_t width, std::uint32_t height) {
    std::vector<pngtest::Chunk> chunks =
        pngtest::MakePngChunks(width, height, false, Bytes(width * height * 3, 0x40), {0});
    // Chunk 0 is the header, so index 1 is the image data. The replacement starts like a zlib
    // stream but cannot be decompressed.
    chunks[1].data = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
    return pngtest::Serialize(chunks);
}

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kRed{200, 0, 0}, kBlue{0, 0, 200};

// Needs a picture of at least one pixel; alpha is left out of the comparison.
Rgb FirstPixel(const PngImage& image) {
    return {image.rgba[0], image.rgba[1], image.rgba[2]};
}

TEST(PictureSet, ScaleIsOneUpTo120DpiAndTwoAbove) {
    const struct {
        unsigned dpi;
        int scale;
    } cases[] = {{72, 1}, {96, 1}, {120, 1}, {121, 2}, {144, 2}, {192, 2}, {288, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(PictureScaleForDpi(c.dpi), c.scale) << c.dpi << " DPI";
}

TEST(PictureSet, DrawsFromThePictureItsDpiPicksAtThe1xSize) {
    const Bytes oneX = SolidFile(3, 2, 200, 0, 0), twoX = SolidFile(6, 4, 0, 0, 200);
    const PictureSet set(oneX, twoX);
    EXPECT_EQ(set.Width(), 3);
    EXPECT_EQ(set.Height(), 2);
    // The order matters, because one set serves all the rows: going from 192 back to 96 needs the
    // 1x picture again after the 2x one has replaced it.
    const struct {
        unsigned dpi;
        int width;
        Rgb colour;
    } cases[] = {{96, 3, kRed},   {120, 3, kRed}, {144, 6, kBlue},
                 {192, 6, kBlue}, {96, 3, kRed},  {288, 6, kBlue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
        const std::shared_ptr<const PngImage> picture = set.ForDpi(c.dpi);
        EXPECT_EQ(picture->width, c.width);
        // Both files are 3:2, so width 3 gives height 2 and width 6 gives height 4.
        EXPECT_EQ(picture->height, c.width * 2 / 3);
        EXPECT_EQ(FirstPixel(*picture), c.colour);
    }
}

TEST(PictureSet, DecodesOnlyTheScaleInUseAndGivesUpTheOther) {
    // A 2x file that cannot be decoded is never noticed while the 1x picture is drawn.
    const Bytes oneX = SolidFile(3, 2, 200, 0, 0), brokenTwoX = DamagedDataFile(6, 4);
    const PictureSet lowOnly(oneX, brokenTwoX);
    EXPECT_EQ(FirstPixel(*lowOnly.ForDpi(96)), kRed);
    EXPECT_EQ(FirstPixel(*lowOnly.ForDpi(120)), kRed);
    // The constructor accepted this file because its header is sound; 144 DPI is the first request
    // that needs its data.
    EXPECT_THROW(lowOnly.ForDpi(144), EPngError);

    const Bytes brokenOneX = DamagedDataFile(3, 2), twoX = SolidFile(6, 4, 0, 0, 200);
    const PictureSet highOnly(brokenOneX, twoX);
    EXPECT_EQ(FirstPixel(*highOnly.ForDpi(192)), kBlue);
    EXPECT_THROW(highOnly.ForDpi(96), EPngError);

    // One scale is decoded once for every DPI that picks it, and let go of when the other is picked.
    const PictureSet set(oneX, twoX);
    // A weak_ptr watches the picture without owning it. The returned shared_ptr ends with this
    // statement, so from here on only the set keeps the picture alive; holding a shared_ptr
    // instead would make the expiry check below fail.
    std::weak_ptr<const PngImage> low = set.ForDpi(96);
    EXPECT_EQ(set.ForDpi(120).get(), low.lock().get());
    const std::shared_ptr<const PngImage> high = set.ForDpi(144);
    EXPECT_TRUE(low.expired()) << "the 1x picture is kept while the 2x one is in use";
    // The same object must come back, not an equal picture decoded again.
    EXPECT_EQ(set.ForDpi(192), high);
}

TEST(PictureSet, RefusesA2xPictureNotTwiceThe1xSize) {
    const Bytes oneX = SolidFile(3, 2, 200, 0, 0);
    const struct {
        const char* name;
        Bytes twoX;
        const char* message;
    } cases[] = {
        {"one column too many", SolidFile(7, 4, 0, 0, 200),
         "PictureSet: the 2x picture is 7 x 4 pixels, not twice the 1x picture's 3 x 2"},
        {"one row too few", SolidFile(6, 3, 0, 0, 200),
         "PictureSet: the 2x picture is 6 x 3 pixels, not twice the 1x picture's 3 x 2"},
        {"the 1x picture again", oneX,
         "PictureSet: the 2x picture is 3 x 2 pixels, not twice the 1x picture's 3 x 2"},
    };
    // Twice 3 x 2 is 6 x 4, and each dimension has to match by itself: 7 x 4 fails on width alone
    // and 6 x 3 on height alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PictureSet set(oneX, c.twoX);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The 1x and 2x files swapped.
    EXPECT_THROW(PictureSet(SolidFile(6, 4, 0, 0, 200), oneX), std::invalid_argument);
    // A damaged header shows when the set is made, at any DPI.
    std::vector<pngtest::Chunk> palette = pngtest::MakePngChunks(6, 4, false, Bytes(6 * 4 * 3, 0), {0});
    // The size 6 x 4 is right for the 2x picture, so only the colour type can be refused. That
    // gives EPngError, whereas a size mismatch between readable headers gives invalid_argument.
    pngtest::Header header{6, 4};
    header.colourType = 3;
    palette[0] = pngtest::MakeHeaderChunk(header);
    EXPECT_THROW(PictureSet(oneX, pngtest::Serialize(palette)), EPngError);
    EXPECT_THROW(PictureSet(Bytes{}, SolidFile(6, 4, 0, 0, 200)), EPngError);
}

TEST(PictureSet, ADecodedPictureIsDrawnFromAtEveryDpi) {
    // With a single picture there is no 2x size to match, so 144 and 192 DPI return the same 2 x 1
    // pixels, not an enlarged copy.
    PngImage image{2, 1, false, {1, 2, 3, 255, 4, 5, 6, 255}};
    const PictureSet set(image);
    EXPECT_EQ(set.Width(), 2);
    EXPECT_EQ(set.Height(), 1);
    for (const unsigned dpi : {96u, 144u, 192u})
        EXPECT_EQ(set.ForDpi(dpi)->rgba, image.rgba) << dpi << " DPI";
}

} // namespace
