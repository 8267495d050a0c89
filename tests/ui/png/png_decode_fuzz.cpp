// libFuzzer target for the PNG decoder. The first input byte chooses the mode: with bit 0 set, the CRC of
// every complete chunk is recomputed first, so mutations reach the header checks, the decompression and the
// filters instead of stopping at the CRC check. Pictures that decode are also scaled.

#include "ui/png/image_scale.h"
#include "ui/png/png_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

namespace {

void RepairCrcs(std::vector<std::uint8_t>& file) {
    std::size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const std::uint32_t length = std::uint32_t{file[pos]} << 24 | std::uint32_t{file[pos + 1]} << 16 |
                                     std::uint32_t{file[pos + 2]} << 8 | file[pos + 3];
        if (length > file.size() - pos - 12) return;
        const uLong crc = crc32(0L, file.data() + pos + 4, static_cast<uInt>(length + 4));
        std::uint8_t* out = file.data() + pos + 8 + length;
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        pos += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> file(data + 1, data + size);
    if (data[0] & 1) RepairCrcs(file);
    try {
        const PngImage image = DecodePng(file);
        if (image.rgba.size() != std::size_t(image.width) * image.height * 4) __builtin_trap();
        if (image.width <= 256 && image.height <= 256)
            ScaleImage(image, image.width * 3 / 2 + 1, image.height / 2 + 1);
    } catch (const EPngError&) {
    }
    return 0;
}
