/*
 * Finds the DPI calls at run time and tries them from the newest to the oldest, so that a missing
 * or failing call just leads to the next. Both the awareness setup and the monitor query rest on
 * LookUp, whose null result stands for a call this Windows lacks.
 */
#include "ui/dpi.h"

#include "base/library_search.h"
#include "base/win32_owners.h"

namespace {

// Null when either the module or the function is missing; callers test the result before calling
// it.
template <typename Function> Function LookUp(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) handle = LoadSystemLibrary(module);
    if (!handle) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// The last resort of MonitorDpi; a reading of zero or less becomes 96, so the result can be used
// for scaling.
UINT ScreenDpi() {
    const ScreenDc screen;
    const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSX);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

} // namespace

void EnablePerMonitorDpiAwareness() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
    using AreEqual = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
    // Windows 10 1703 and later: per-monitor version 2 scales nothing for us but sends WM_DPICHANGED.
    auto setContext = LookUp<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext");
    auto getContext = LookUp<GetContext>(L"user32.dll", "GetThreadDpiAwarenessContext");
    auto areEqual = LookUp<AreEqual>(L"user32.dll", "AreDpiAwarenessContextsEqual");
    if (getContext && areEqual && areEqual(getContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))
        return; // the manifest already made it so
    if (setContext && setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    // Windows 8.1: PROCESS_PER_MONITOR_DPI_AWARE = 2.
    using SetAwareness = HRESULT(WINAPI*)(int);
    if (auto setAwareness = LookUp<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        if (SUCCEEDED(setAwareness(2))) return;
    }
    // Vista and 7 know system awareness only.
    if (auto setAware = LookUp<BOOL(WINAPI*)()>(L"user32.dll", "SetProcessDPIAware")) setAware();
}

UINT MonitorDpi(HMONITOR monitor) {
    // Windows 8.1: MDT_EFFECTIVE_DPI = 0.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (auto getDpi = LookUp<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor")) {
        UINT x = 0, y = 0;
        // A null monitor, a failed call or a zero DPI falls through to the screen's DPI.
        if (monitor && SUCCEEDED(getDpi(monitor, 0, &x, &y)) && x > 0) return x;
    }
    return ScreenDpi();
}
