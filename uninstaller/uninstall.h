// The removal itself: what the installation's record names, the shortcuts, the empty folders, the record
// and the entry in Windows' list of installed programs, in that order.
#pragma once

#include "base/log_sink.h"

#include <string>

// Exit codes.
inline constexpr int kUninstalled = 0;    // everything it was asked to remove is gone
inline constexpr int kNotUninstalled = 1; // something stayed, or nothing could be removed
inline constexpr int kCancelled = 2;      // the player said no

// Where an installation is: its install folder, and the folder of its uninstaller and of the record that
// uninstaller trusts (the install folder itself for the player's own installation; the protected folder,
// uninstaller_folder.h, for an administrator's).
struct Installation {
    std::wstring folder;
    std::wstring uninstallerFolder;
    bool Apart() const;
};

// The installation of the uninstaller in `ownFolder`: from the protected folder, the one the machine-wide
// entry names (its InstallLocation: only administrators write there); from anywhere else, the folder it is
// in. Never one that the record or a folder the player may change names.
Installation InstallationOf(const std::wstring& ownFolder);

// Uninstalls `installation`, telling the player the outcome unless `quiet`, and `log` in any case. The
// uninstaller itself is left for its self-removal (self_removal.h). Returns the exit code.
int Uninstall(const Installation& installation, bool quiet, LogSink& log);

// True when `folder` holds nothing but the uninstaller.
bool HoldsOnlyTheUninstaller(const std::wstring& folder);
