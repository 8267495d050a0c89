#include "core/progress.h"

#include <cmath>
#include <limits>

namespace {

// A work event whose running count is exactly 51 leaves the progress look as it is: that is the window's
// rule as the installer defines it, and it is kept. No reason for the value is recorded; the tests pin
// it (51 changes nothing, 50 and 52 update).
constexpr std::int64_t kSkippedCount = 51;

constexpr std::int64_t kBarLimit = std::numeric_limits<std::int32_t>::max();

} // namespace

bool WorkShowsProgress(bool isRead, std::int64_t count) {
    return isRead && count != kSkippedCount;
}

std::int64_t DownloadPercentage(std::int64_t count, std::int64_t size) {
    if (size == 0) return 0;
    // nearbyint rounds in the current mode, which is round-half-to-even unless someone changed it.
    const double percent = std::nearbyint(static_cast<double>(count) / static_cast<double>(size) * 100.0);
    // A count far beyond a tiny size must not overflow the conversion.
    constexpr double kLimit = 9.0e18;
    if (percent >= kLimit) return static_cast<std::int64_t>(kLimit);
    if (percent <= -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(percent);
}

int ProgressBarShift(std::int64_t size) {
    int shift = 0;
    while ((size >> shift) > kBarLimit)
        ++shift;
    return shift;
}

std::int32_t ProgressBarValue(std::int64_t count, int shift) {
    const std::int64_t value = count >> shift;
    if (value > kBarLimit) return static_cast<std::int32_t>(kBarLimit);
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
