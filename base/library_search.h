// Where the system libraries a program loads come from: the system folder alone. Windows otherwise looks in
// the program's own folder first (and, on old systems, in the current folder), and an installer is run from
// Downloads, where a web site can leave a DLL named like a system library.
#pragma once

#include <windows.h>

#include <string_view>

// Limits the search of every later library load of the process, the system's own included, to the system
// folder (SetDefaultDllDirectories, Windows 8 on, and 7 and Vista with the update that brought it); where the
// system lacks it, takes the current folder out of the search. The first thing each program does.
void LimitLibrarySearchToSystem();

// The system library `name` ("bcrypt.dll"), from the system folder by its full path on any Windows; one the
// manifest names (common controls 6) from the side-by-side store the manifest's activation context points at,
// as the system resolves such a name before any folder. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(std::wstring_view name);
