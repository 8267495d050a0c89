// The entry of each Windows program (the installer, the uninstaller): before the C runtime starts and before
// any code of ours runs, every library search is limited to the system folder; then the runtime's own entry.
// The libraries that are not the system's known DLLs are imported late (cmake/DelayLoad.cmake), and each is
// loaded on its first call through the hook below, from the system folder.
#include "base/library_search.h"

#include <windows.h>

#include <delayimp.h>

#include <string>

extern "C" int WinMainCRTStartup();

namespace {

FARPROC WINAPI LoadDelayedLibrary(unsigned note, PDelayLoadInfo info) {
    if (note != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
    // Library names in an import table are ASCII.
    const std::string name(info->szDll);
    return reinterpret_cast<FARPROC>(LoadSystemLibrary(std::wstring(name.begin(), name.end())));
}

} // namespace

// The helper of the delayed imports (mingw-w64's) asks this hook before it loads a library itself; a failure
// to load is not hooked: it raises, as a missing system library would at the start.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = LoadDelayedLibrary;
PfnDliHook __pfnDliFailureHook2 = nullptr;
}

// The linker's entry point (each program's --entry).
extern "C" int ValderaProgramStart() {
    LimitLibrarySearchToSystem();
    return WinMainCRTStartup();
}
