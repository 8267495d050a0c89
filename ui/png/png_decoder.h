#pragma once

#include "ui/png/png_image.h"

#include <cstdint>
#include <span>
#include <stdexcept>

class EPngError : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

// Decodes the PNG subset the installer ships: 8-bit RGB or RGBA, non-interlaced. Anything else, and any
// damaged file, throws EPngError naming what is unsupported or wrong.
PngImage DecodePng(std::span<const std::uint8_t> bytes);

struct PngSize {
    int width = 0, height = 0;
    bool operator==(const PngSize&) const = default;
};

// The picture's size from its header alone, with the checks DecodePng makes of the signature and the
// header (EPngError); the image data is neither read nor checked.
PngSize ReadPngSize(std::span<const std::uint8_t> bytes);
