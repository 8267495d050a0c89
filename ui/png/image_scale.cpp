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

// Premultiplied so that a transparent pixel, whatever colour it stores, adds nothing to a blend.
std::vector<float> Premultiply(const PngImage& image) {
    std::vector<float> out(image.rgba.size());
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        const float alpha = image.rgba[i + 3] / 255.0f;
        out[i] = image.rgba[i] * alpha;
        out[i + 1] = image.rgba[i + 1] * alpha;
        out[i + 2] = image.rgba[i + 2] * alpha;
        out[i + 3] = image.rgba[i + 3];
    }
    return out;
}

std::uint8_t ToByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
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
    const std::vector<float> source = Premultiply(image);
    const std::size_t sourceStride = static_cast<std::size_t>(image.width) * 4;
    const std::size_t targetStride = static_cast<std::size_t>(width) * 4;

    // Horizontal pass: every source row to the target width.
    std::vector<float> wide(targetStride * image.height, 0.0f);
    for (int y = 0; y < image.height; ++y) {
        const float* in = source.data() + y * sourceStride;
        float* out = wide.data() + y * targetStride;
        for (int x = 0; x < width; ++x) {
            const Taps& tap = columns[x];
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const float* pixel = in + (tap.first + k) * 4;
                for (int c = 0; c < 4; ++c)
                    out[x * 4 + c] += pixel[c] * tap.weights[k];
            }
        }
    }

    // Vertical pass, then back to straight alpha in bytes.
    PngImage result;
    result.width = width;
    result.height = height;
    result.hasAlpha = image.hasAlpha;
    result.rgba.resize(targetStride * height);
    std::vector<float> line(targetStride);
    for (int y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        const Taps& tap = rows[y];
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            const float* in = wide.data() + (tap.first + k) * targetStride;
            for (std::size_t i = 0; i < targetStride; ++i)
                line[i] += in[i] * tap.weights[k];
        }
        std::uint8_t* out = result.rgba.data() + y * targetStride;
        for (std::size_t i = 0; i < targetStride; i += 4) {
            const std::uint8_t alpha = ToByte(line[i + 3]);
            out[i + 3] = alpha;
            if (alpha == 0) {
                out[i] = out[i + 1] = out[i + 2] = 0;
                continue;
            }
            const float unpremultiply = 255.0f / line[i + 3];
            for (int c = 0; c < 3; ++c)
                out[i + c] = ToByte(line[i + c] * unpremultiply);
        }
    }
    return result;
}
