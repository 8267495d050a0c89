#include "ui/png/image_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace {

// The source pixels one destination pixel draws from along one axis, and their weights (summing to 1).
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Shrinking: each destination pixel averages the source pixels its footprint covers, weighted by coverage,
// so no source pixel is skipped and fine detail averages out instead of aliasing.
std::vector<Taps> AreaTaps(int source, int target) {
    std::vector<Taps> taps(target);
    const double scale = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        const double begin = i * scale, end = (i + 1) * scale;
        const int first = static_cast<int>(std::floor(begin));
        const int last = std::min(source - 1, static_cast<int>(std::ceil(end)) - 1);
        taps[i].first = first;
        for (int j = first; j <= last; ++j) {
            const double covered = std::min(end, j + 1.0) - std::max(begin, static_cast<double>(j));
            taps[i].weights.push_back(static_cast<float>(covered / scale));
        }
    }
    return taps;
}

// Growing: interpolate between the two nearest source pixel centres; edges repeat the border pixel.
std::vector<Taps> BilinearTaps(int source, int target) {
    std::vector<Taps> taps(target);
    const double scale = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, source - 1.0);
        const int left = std::min(static_cast<int>(centre), source - 1);
        const float t = static_cast<float>(centre - left);
        taps[i].first = left;
        taps[i].weights.push_back(1.0f - t);
        if (left + 1 < source && t > 0.0f) taps[i].weights.push_back(t);
    }
    return taps;
}

std::vector<Taps> MakeTaps(int source, int target) {
    return target < source ? AreaTaps(source, target) : BilinearTaps(source, target);
}

// One source row, premultiplied so that a transparent pixel, whatever colour it stores, adds nothing to a
// blend, and resampled to the target width.
void ScaleRow(const std::uint8_t* row, const std::vector<Taps>& columns, float* out) {
    for (const Taps& tap : columns) {
        const std::uint8_t* pixel = row + std::size_t(tap.first) * 4;
        float sum[4] = {};
        for (const float weight : tap.weights) {
            const float alphaWeight = pixel[3] * weight;
            sum[0] += pixel[0] * alphaWeight;
            sum[1] += pixel[1] * alphaWeight;
            sum[2] += pixel[2] * alphaWeight;
            sum[3] += alphaWeight;
            pixel += 4;
        }
        // The colours carry a factor of 255 from the alpha; the final division by alpha removes it.
        std::copy(sum, sum + 4, out);
        out += 4;
    }
}

std::uint8_t ToByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

} // namespace

PngImage ScaleImage(const PngImage& image, int width, int height) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        throw std::invalid_argument("ScaleImage: the source picture is empty or inconsistent");
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("ScaleImage: the target size must be positive");
    if (width == image.width && height == image.height) return image;

    const std::vector<Taps> columns = MakeTaps(image.width, width);
    const std::vector<Taps> rows = MakeTaps(image.height, height);
    const std::size_t sourceStride = static_cast<std::size_t>(image.width) * 4;
    const std::size_t targetStride = static_cast<std::size_t>(width) * 4;

    // Horizontally scaled rows are kept in a ring just large enough for one target row's taps: the taps
    // move down monotonically, so each source row is scaled once and no whole-picture buffer is needed.
    std::size_t ringSize = 1;
    for (const Taps& tap : rows)
        ringSize = std::max(ringSize, tap.weights.size());
    std::vector<float> ring(ringSize * targetStride);
    std::vector<int> ringRow(ringSize, -1);
    auto scaledRow = [&](int sourceRow) {
        const std::size_t slot = static_cast<std::size_t>(sourceRow) % ringSize;
        float* line = ring.data() + slot * targetStride;
        if (ringRow[slot] != sourceRow) {
            ScaleRow(image.rgba.data() + sourceRow * sourceStride, columns, line);
            ringRow[slot] = sourceRow;
        }
        return static_cast<const float*>(line);
    };

    PngImage result;
    result.width = width;
    result.height = height;
    result.hasAlpha = image.hasAlpha;
    result.rgba.resize(targetStride * height);
    std::vector<const float*> lines;
    for (int y = 0; y < height; ++y) {
        const Taps& tap = rows[y];
        lines.clear();
        for (std::size_t k = 0; k < tap.weights.size(); ++k)
            lines.push_back(scaledRow(tap.first + static_cast<int>(k)));
        std::uint8_t* out = result.rgba.data() + y * targetStride;
        for (std::size_t i = 0; i < targetStride; i += 4) {
            float sum[4] = {};
            for (std::size_t k = 0; k < lines.size(); ++k)
                for (int c = 0; c < 4; ++c)
                    sum[c] += lines[k][i + c] * tap.weights[k];
            // Back to straight alpha in bytes.
            const std::uint8_t alpha = ToByte(sum[3]);
            out[i + 3] = alpha;
            if (alpha == 0) {
                out[i] = out[i + 1] = out[i + 2] = 0;
                continue;
            }
            const float unpremultiply = 1.0f / sum[3];
            for (int c = 0; c < 3; ++c)
                out[i + c] = ToByte(sum[c] * unpremultiply);
        }
    }
    return result;
}
