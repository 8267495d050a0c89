// A picture of the window drawn twice: at its 96-DPI size (1x) and at twice that size (2x), so that a
// screen above 120 DPI draws from art made for it rather than from enlarged 96-DPI art. The window's
// layout stays in 96-DPI pixels either way; the picked picture is scaled to the size the layout asks for.
#pragma once

#include "ui/png/png_image.h"

#include <cstdint>
#include <memory>
#include <span>

// The scale of the pictures drawn at `dpi`: 1 up to 120 DPI (125%), 2 above.
int PictureScaleForDpi(unsigned dpi);

class PictureSet {
public:
    // PNG files at 1x and 2x, read in place: they must outlive the set, as a program's resources do. Only
    // their headers are read here; a picture is decoded when first drawn. Throws EPngError for a damaged
    // header and std::invalid_argument when the 2x picture is not exactly twice the size of the 1x one.
    PictureSet(std::span<const std::uint8_t> oneX, std::span<const std::uint8_t> twoX);
    // A picture at 1x only, already decoded: every DPI scales from it.
    explicit PictureSet(PngImage oneX);

    // The size at 96 DPI, the size of the 1x picture.
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The picture to draw at `dpi`. It is decoded the first time its scale is asked for, and the other
    // scale's picture is given up then: the 2x pictures hold four times the pixels, and a window draws at
    // one DPI at a time. Throws EPngError for damaged image data.
    std::shared_ptr<const PngImage> ForDpi(unsigned dpi) const;

private:
    std::span<const std::uint8_t> oneX_, twoX_; // empty for a set made from a decoded picture
    int width_ = 0, height_ = 0;
    // Decoding on demand keeps a shared set logically constant; the window uses it on one thread.
    mutable int decodedScale_ = 0;
    mutable std::shared_ptr<const PngImage> decoded_;
};
