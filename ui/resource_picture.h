// Pictures compiled into the program as RCDATA resources.
#pragma once

#include "ui/png/png_image.h"

#include <windows.h>

#include <memory>

// Decodes the PNG resource `id` of the module; throws EPngError or std::runtime_error when it is
// missing or damaged.
std::shared_ptr<const PngImage> LoadPngResource(HINSTANCE module, int id);
