// What every control of the window shares: its box in the 96-DPI layout, the mouse event shapes and the
// pointer shapes.
#pragma once

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

struct MouseEventArgs {
    TMouseButton Button = TMouseButton::mbLeft;
    int X = 0, Y = 0; // relative to the control's top-left corner
};

enum class TCursor { crDefault, crHandPoint };

// Left, top, width and height in pixels at 96 DPI.
struct ControlBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
