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
