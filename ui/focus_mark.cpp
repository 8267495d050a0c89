#include "ui/focus_mark.h"

#include "ui/dpi.h"

#include <algorithm>

namespace {

bool HighContrast() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

// The width of the system's own focus rectangles (1 pixel unless the user asked for more), at 96 DPI.
int FocusBorderWidth() {
    UINT width = 1;
    if (!SystemParametersInfoW(SPI_GETFOCUSBORDERWIDTH, 0, &width, 0)) width = 1;
    return std::max(1, static_cast<int>(width));
}

} // namespace

void DrawFocusMark(HDC dc, const RECT& box, const RECT& clip, UINT dpi) {
    const int width = std::max(1, ScaleForDpi(FocusBorderWidth() * (HighContrast() ? 2 : 1), dpi));
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    const HBRUSH colours[] = {GetSysColorBrush(COLOR_WINDOWTEXT), GetSysColorBrush(COLOR_WINDOW)};
    // Square dots as wide as the line, around the box clockwise from its top-left corner.
    const auto dot = [&](int x, int y, int index) {
        const RECT square{x, y, x + width, y + width};
        FillRect(dc, &square, colours[index % 2]);
    };
    const int right = box.right - width, bottom = box.bottom - width;
    int index = 0;
    for (int x = box.left; x < right; x += width)
        dot(x, box.top, index++);
    for (int y = box.top; y < bottom; y += width)
        dot(right, y, index++);
    for (int x = right; x > box.left; x -= width)
        dot(x, bottom, index++);
    for (int y = bottom; y > box.top; y -= width)
        dot(box.left, y, index++);
    RestoreDC(dc, saved);
}
