#pragma once

#include "base/win32_owners.h"

#include <windows.h>

// A top-down 32-bit bitmap whose pixels the program writes itself (BGRA rows from the top), for
// composing and for AlphaBlend. `bits` receives the first pixel. Throws std::runtime_error when the
// system cannot make it.
BitmapHandle CreateTopDownDib(int width, int height, void*& bits);
