// Per-monitor DPI on every Windows version the program declares: the newer calls are looked up at run
// time, since Vista and 7 do not have them.
#pragma once

#include <windows.h>

inline constexpr UINT kDesignDpi = 96;

// Asks for per-monitor awareness where the manifest's setting was not honoured (a copy without it).
void EnablePerMonitorDpiAwareness();

// The DPI of the monitor, or of the whole screen where monitors cannot be told apart.
UINT MonitorDpi(HMONITOR monitor);

// A length of the 96-DPI layout at the given DPI.
inline int ScaleForDpi(int value, UINT dpi) {
    return MulDiv(value, static_cast<int>(dpi), kDesignDpi);
}
