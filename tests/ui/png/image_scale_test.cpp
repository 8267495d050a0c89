/*
 * Checks ScaleImage on small pictures whose results can be worked out by hand. Make and Uniform
 * turn colours into row-by-row RGBA bytes, ScaleImage takes such a picture and a target size, and
 * At reads single pixels of the result back. The tests expect bilinear blending when enlarging,
 * area averaging when shrinking, colours weighted by alpha, and an exception for unusable sizes.
 * At has no bounds check, so the result must hold the pixel asked for.
 */
#include "ui/png/image_scale.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace {

using Rgba = std::array<std::uint8_t, 4>;

PngImage Make(int width, int height, bool alpha, const std::vector<Rgba>& pixels) {
    PngImage image{width, height, alpha, {}};
    for (const Rgba& p : pixels)
        image.rgba.insert(image.rgba.end(), p.begin(), p.end());
    return image;
}

// The alpha flag follows from the colour: alpha 255 gives a picture marked opaque, 128 one marked
// as having alpha.
PngImage Uniform(int width, int height, Rgba colour) {
    return Make(width, height, colour[3] != 0xFF, std::vector<Rgba>(std::size_t(width) * height, colour));
}

Rgba At(const PngImage& image, int x, int y) {
    // In a picture 4 pixels wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    const std::uint8_t* p = image.rgba.data() + (std::size_t(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(ImageScale, SameSizeReturnsAnEqualCopy) {
    const PngImage image = Make(2, 1, true, {{1, 2, 3, 4}, {250, 0, 9, 255}});
    const PngImage copy = ScaleImage(image, 2, 1);
    EXPECT_EQ(copy.width, 2);
    EXPECT_EQ(copy.height, 1);
    EXPECT_TRUE(copy.hasAlpha);
    EXPECT_EQ(copy.rgba, image.rgba);
}

TEST(ImageScale, DoublingACheckerKeepsTheCornerColours) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 200, 0, 255}, white{255, 255, 255, 255};
    const PngImage checker = Make(2, 2, false, {red, blue, green, white});
    const PngImage big = ScaleImage(checker, 4, 4);
    ASSERT_EQ(big.rgba.size(), 4u * 4 * 4);
    EXPECT_FALSE(big.hasAlpha);
    // Pixel 0 samples at 0.5 / 2 - 0.5 = -0.25 and pixel 3 at 1.25, both beyond the source centres
    // 0 and 1, so the corners stay exact only if samples are clamped to the edge.
    EXPECT_EQ(At(big, 0, 0), red);
    EXPECT_EQ(At(big, 3, 0), blue);
    EXPECT_EQ(At(big, 0, 3), green);
    EXPECT_EQ(At(big, 3, 3), white);
    // Smooth, not nearest-neighbour: pixel (1, 1) samples the source at (0.25, 0.25), so bilinear weights
    // are 9/16 red, 3/16 blue, 3/16 green and 1/16 white.
    EXPECT_EQ(At(big, 1, 1), (Rgba{159, 53, 64, 255}));
}

TEST(ImageScale, UniformPicturesStayUniformAtDpiFactors) {
    const Rgba colour{37, 180, 211, 255};
    const Rgba translucent{200, 100, 50, 128};
    struct Size {
        int width, height;
    };
    // 100%, 125%, 150%, 175%, 200% and down to 75% and 50% of a 40 x 30 picture, and odd shapes.
    for (Size size : {Size{30, 23}, Size{20, 15}, Size{50, 38}, Size{60, 45}, Size{70, 53}, Size{80, 60},
                      Size{1, 1}, Size{41, 7}}) {
        for (Rgba source : {colour, translucent}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
            const PngImage scaled = ScaleImage(Uniform(40, 30, source), size.width, size.height);
            ASSERT_EQ(scaled.width, size.width);
            ASSERT_EQ(scaled.height, size.height);
            ASSERT_EQ(scaled.rgba.size(), std::size_t(size.width) * size.height * 4);
            // Equality is exact: if the filter weights summed to slightly less than one, a channel
            // could drop by one step and fail here.
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x)
                    ASSERT_EQ(At(scaled, x, y), source) << "at " << x << "," << y;
        }
    }
}

TEST(ImageScale, TransparentNeighboursDoNotDarkenOpaqueColours) {
    // The transparent pixel stores black, as drawing tools often leave it.
    const Rgba orange{255, 128, 0, 255}, clear{0, 0, 0, 0};
    const PngImage image = Make(2, 2, true, {orange, clear, clear, orange});
    for (int size : {1, 3, 5}) {
        SCOPED_TRACE(size);
        const PngImage scaled = ScaleImage(image, size, size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const Rgba p = At(scaled, x, y);
                // At zero alpha the colour is invisible, so its stored value does not matter.
                if (p[3] == 0) continue;
                // For size 1 a plain average of red would give (255 + 0 + 0 + 255) / 4 = 127;
                // weighted by alpha, the clear pixels count for nothing and 255 remains.
                EXPECT_EQ(p[0], 255) << "at " << x << "," << y << " alpha " << int(p[3]);
                EXPECT_NEAR(p[1], 128, 1) << "at " << x << "," << y << " alpha " << int(p[3]);
                EXPECT_EQ(p[2], 0) << "at " << x << "," << y;
            }
        }
    }
    // Half of the area is covered, so alpha halves when shrinking to one pixel.
    EXPECT_NEAR(At(ScaleImage(image, 1, 1), 0, 0)[3], 128, 1);
}

TEST(ImageScale, DownscaleAveragesEverySourcePixel) {
    // A one-pixel line must not vanish when the picture shrinks by a factor that skips it in sampling.
    std::vector<Rgba> pixels(8 * 1, Rgba{0, 0, 0, 255});
    pixels[3] = {255, 255, 255, 255};
    const PngImage scaled = ScaleImage(Make(8, 1, false, pixels), 2, 1);
    // Each result pixel covers four source pixels. The white one has index 3, so the first result
    // is 255 / 4 = 63, while the second covers 4 to 7 and stays black.
    EXPECT_NEAR(At(scaled, 0, 0)[0], 255 / 4, 1);
    EXPECT_EQ(At(scaled, 1, 0)[0], 0);
}

TEST(ImageScale, RejectsEmptySizes) {
    const PngImage image = Uniform(2, 2, {1, 2, 3, 255});
    EXPECT_THROW(ScaleImage(image, 0, 2), std::invalid_argument);
    EXPECT_THROW(ScaleImage(image, 2, -1), std::invalid_argument);
    // The target size is valid here, so the exception has to come from the source picture.
    EXPECT_THROW(ScaleImage(PngImage{}, 2, 2), std::invalid_argument);
}

} // namespace
