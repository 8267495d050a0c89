#include "ui/png/picture_set.h"

#include "ui/png/png_decoder.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace {

// 125% is the largest common scaling at which the 1x art, enlarged, still looks as drawn; from 150% on
// the 2x art scaled down is the sharper of the two.
constexpr unsigned kLargestOneXDpi = 120;

// How much larger the 2x pictures are than the 1x ones along each side.
constexpr int kTwoX = 2;

std::string SizeText(const PngSize& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

} // namespace

int PictureScaleForDpi(unsigned dpi) {
    return dpi <= kLargestOneXDpi ? 1 : kTwoX;
}

PictureSet::PictureSet(std::span<const std::uint8_t> oneX, std::span<const std::uint8_t> twoX)
    : oneX_(oneX), twoX_(twoX) {
    const PngSize small = ReadPngSize(oneX), large = ReadPngSize(twoX);
    if (large.width != small.width * kTwoX || large.height != small.height * kTwoX)
        throw std::invalid_argument("PictureSet: the 2x picture is " + SizeText(large) +
                                    " pixels, not twice the 1x picture's " + SizeText(small));
    width_ = small.width;
    height_ = small.height;
}

PictureSet::PictureSet(PngImage oneX)
    : width_(oneX.width), height_(oneX.height), decodedScale_(1),
      decoded_(std::make_shared<const PngImage>(std::move(oneX))) {}

std::shared_ptr<const PngImage> PictureSet::ForDpi(unsigned dpi) const {
    if (oneX_.empty()) return decoded_;
    const int scale = PictureScaleForDpi(dpi);
    if (scale != decodedScale_) {
        decoded_.reset(); // given up first, so that the two scales are never held together
        decodedScale_ = 0;
        decoded_ = std::make_shared<const PngImage>(DecodePng(scale == 1 ? oneX_ : twoX_));
        decodedScale_ = scale;
    }
    return decoded_;
}
