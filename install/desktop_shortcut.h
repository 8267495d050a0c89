#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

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
// cannot be determined included, leaves the desktop without the shortcut and is not reported.
void CreateDesktopShortcut(const std::wstring& target);
