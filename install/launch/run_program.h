#pragma once

#include <string>

// Starts program (a full path) in workingFolder, in a new process group with normal priority,
// shown normally, and does not wait for it. Returns whether the process was created; never throws.
// It runs with the ordinary rights of the desktop's user: an elevated installer starts it with the
// desktop user's unelevated token, and does not start it at all when it cannot get one.
bool RunProgram(const std::wstring& program, const std::wstring& workingFolder);
