#pragma once

#include <cstdint>
#include <vector>

// A decoded picture, always expanded to 8-bit RGBA so the window code has one pixel layout to draw.
struct PngImage {
    int width = 0, height = 0;
    bool hasAlpha = false;          // colour type 6 (RGBA); RGB pictures are opaque
    std::vector<std::uint8_t> rgba; // width*height*4 bytes, row-major, straight (non-premultiplied) alpha
};
