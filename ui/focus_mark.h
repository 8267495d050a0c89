// The dotted rectangle that marks the control holding the keyboard's focus, drawn over pictures.
#pragma once

#include <windows.h>

// Draws the rectangle's outline just inside `box`, clipped to `clip`. Its dots alternate the system's window
// text and window colours, so that one of the two stands out on any picture and both follow a high-contrast
// theme; its width is the user's focus border width at the DPI, doubled in high contrast.
void DrawFocusMark(HDC dc, const RECT& box, const RECT& clip, UINT dpi);
