// Pictures compiled into the program as RCDATA resources.
#pragma once

#include "ui/png/picture_set.h"

#include <windows.h>

#include <memory>

// The picture drawn at 1x and at 2x, from the PNG resources `oneX` and `twoX` of the module, read in place
// and decoded when first drawn. Throws std::runtime_error when one is missing, and what PictureSet throws
// for a damaged header or a 2x picture of the wrong size.
std::shared_ptr<const PictureSet> LoadPictureResources(HINSTANCE module, int oneX, int twoX);
