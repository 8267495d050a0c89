#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace png {

// Reverses the per-row filters in place. `scanlines` holds `height` rows, each a filter-type byte followed
// by `rowBytes` filtered bytes; `bytesPerPixel` is the distance Sub, Average and Paeth look back.
// Throws EPngError on a filter type outside 0..4.
void Unfilter(std::span<std::uint8_t> scanlines, std::size_t rowBytes, std::size_t height,
              std::size_t bytesPerPixel);

} // namespace png
