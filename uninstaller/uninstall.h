// The removal itself: what the installation's record names, the shortcuts, the empty folders, the record
// and the entry in Windows' list of installed programs, in that order.
#pragma once

#include "base/log_sink.h"

#include <string>

// Exit codes.
inline constexpr int kUninstalled = 0;    // everything it was asked to remove is gone
inline constexpr int kNotUninstalled = 1; // something stayed, or nothing could be removed
inline constexpr int kCancelled = 2;      // the player said no

inline constexpr wchar_t kUninstallerFileName[] = L"Desinstalar.exe";

// Uninstalls the installation in `folder`, telling the player the outcome unless `quiet`, and `log` in any
// case. The uninstaller itself is left for its self-removal (self_removal.h). Returns the exit code.
int Uninstall(const std::wstring& folder, bool quiet, LogSink& log);

// True when `folder` holds nothing but the uninstaller.
bool HoldsOnlyTheUninstaller(const std::wstring& folder);
