/*
 * Turns filtered PNG rows back into plain samples inside the buffer that holds them. Unfilter goes
 * from top to bottom and hands each row to UnfilterRow with a pointer to the row above, which must
 * already be restored because Up, Average and Paeth predict from it. The filter-type bytes stay
 * where they are.
 */
#include "ui/png/png_filters.h"

#include "ui/png/png_decoder.h"
#include "ui/png/png_format.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace png {
namespace {

// §9.4: the predictor of a, b, c nearest to a + b - c, ties going to a, then b.
std::uint8_t PaethPredictor(int a, int b, int c) {
    // Worked in int because p can leave the byte range. With a = 10, b = 20, c = 12, p is 18 and
    // the distances are 8, 2 and 6, so b is returned.
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

void UnfilterRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes,
                 std::size_t bpp, std::size_t rowIndex) {
    switch (filter) {
    case kFilterNone:
        return;
    case kFilterSub:
        // The first pixel has no left neighbour and stays as stored; going left to right means
        // row[i - bpp] is already restored.
        for (std::size_t i = bpp; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        return;
    case kFilterUp:
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
        return;
    case kFilterAverage:
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            // The sum is halved as an int, keeping its carry: 255 and 253 give 254. The cast then
            // wraps the result modulo 256.
            row[i] = static_cast<std::uint8_t>(row[i] + ((left + prior[i]) >> 1));
        }
        return;
    case kFilterPaeth:
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int upperLeft = i >= bpp ? prior[i - bpp] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + PaethPredictor(left, prior[i], upperLeft));
        }
        return;
    default:
        throw EPngError("PNG: bad filter type " + std::to_string(filter) + " on row " +
                        std::to_string(rowIndex));
    }
}

} // namespace

void Unfilter(std::span<std::uint8_t> scanlines, std::size_t rowBytes, std::size_t height,
              std::size_t bytesPerPixel) {
    const std::size_t stride = rowBytes + 1;
    // The row pointers below rely on this exact size.
    if (scanlines.size() != stride * height)
        throw EPngError("PNG: internal error: scanline buffer does not match the image size");
    // The row above the first one counts as zeros (§9.2).
    const std::vector<std::uint8_t> zeroRow(rowBytes, 0);
    const std::uint8_t* prior = zeroRow.data();
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* line = scanlines.data() + y * stride;
        UnfilterRow(line[0], line + 1, prior, rowBytes, bytesPerPixel, y);
        prior = line + 1;
    }
}

} // namespace png
