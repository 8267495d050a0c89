#pragma once

#include <string>

// Starts program (a full path) in workingFolder, in a new process group with normal priority,
// shown normally, and does not wait for it. Returns whether the process was created; never throws.
bool RunProgram(const std::wstring& program, const std::wstring& workingFolder);
