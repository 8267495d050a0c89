// What a support person asks first, as the first lines of the run's log: the program's version and build
// (server address, oldest package release, the publisher's key or a test build's), Windows' version,
// whether the program runs elevated, the display's DPI and the command line.
#pragma once

#include "core/log/run_log.h"

#include <windows.h>

#include <string_view>

void LogRunFacts(RunLog& log, std::wstring_view commandLine);

// The DPI of the display the window is on (the window need not be shown).
void LogDisplay(RunLog& log, HWND window);
