#pragma once

#include "ui/png/png_image.h"

// Resamples a picture to width x height for DPI scaling: area averaging along an axis that shrinks,
// bilinear interpolation along an axis that grows, blended on premultiplied alpha so that transparent
// pixels lend no colour to their neighbours. Throws std::invalid_argument for an empty source or size.
PngImage ScaleImage(const PngImage& image, int width, int height);
