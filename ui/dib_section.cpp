/*
 * Makes 32-bit bitmaps whose pixel memory the caller can write directly.
 */
#include "ui/dib_section.h"

#include <stdexcept>

BitmapHandle CreateTopDownDib(int width, int height, void*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // negative: the first row is the top one
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bits = nullptr;
    // The system allocates the pixels along with the bitmap, so `bits` is valid only until the
    // bitmap is deleted.
    BitmapHandle bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) throw std::runtime_error("CreateDIBSection failed");
    return bitmap;
}
