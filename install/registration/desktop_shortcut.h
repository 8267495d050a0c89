#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

// The shell link object could not be created; carries the system's result code.
class EOleSysError : public std::runtime_error {
public:
    explicit EOleSysError(HRESULT code);
    HRESULT ErrorCode() const { return code_; }

private:
    HRESULT code_;
};

// The shell link object does not offer an interface the shortcut needs.
class EIntfCastError : public std::runtime_error {
public:
    EIntfCastError() : std::runtime_error("Interface not supported") {}
};

// Writes "ValderaQX - OLD - Clássico.lnk" into the user's desktop folder, pointing at target, with
// the folder part of target (up to and including its last "\" or ":") as working folder. Needs COM
// initialised on the calling thread as a single-threaded apartment. Raises EOleSysError or
// EIntfCastError when the shell link object is missing; any other failure, a desktop folder that
// cannot be determined included, leaves the desktop without the shortcut and raises nothing. Returns the
// shortcut's path, or nothing when it was not written (for the run's log).
std::wstring CreateDesktopShortcut(const std::wstring& target);

// The same shortcut in the "Valdera QX" folder of the user's Start menu programs, the folder created when
// missing; the same failures are raised and the same ones go unreported.
std::wstring CreateStartMenuShortcut(const std::wstring& target);

// Where CreateDesktopShortcut and CreateStartMenuShortcut put the shortcut for this user; empty when the
// shell cannot tell the folder.
std::wstring DesktopShortcutPath();
std::wstring StartMenuShortcutPath();

// Removes the shortcuts of `recorded` (full paths) that lie in this user's desktop folder or the Start menu's
// "Valdera QX" folder and still point at `launcher` (compared without regard to case), then that Start menu
// folder if it is left empty. A shortcut anywhere else is never touched (another user's desktop, or a path
// an edited record names), and one that points elsewhere now is the player's, or another installation's,
// and stays. Needs COM as CreateDesktopShortcut does. False when a shortcut of ours could not be removed.
bool RemoveShortcuts(const std::vector<std::wstring>& recorded, const std::wstring& launcher);
