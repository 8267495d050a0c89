// The game's entry in Windows' list of installed programs (Settings > Apps, Programs and Features):
// Software\Microsoft\Windows\CurrentVersion\Uninstall\ValderaQX, in HKLM for an installation made with
// administrator rights and in HKCU otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The key's path below the hive.
std::wstring UninstallKeyPath();

struct UninstallEntry {
    std::wstring displayName;
    std::wstring displayVersion;
    std::wstring publisher;
    std::wstring installLocation; // the install folder
    std::wstring displayIcon;     // the launcher, whose icon the list shows
    std::wstring uninstaller;     // the uninstaller's full path
    std::uint64_t installedBytes; // shown in KiB, rounded up
};

// True when this process has administrator rights (an elevated token, or an administrator's where there
// is no elevation).
bool RunsAsAdministrator();

// Writes the entry, replacing the values of an earlier one, with today's date as the install date.
// `machineWide` chooses HKLM. Raises std::system_error.
void RegisterUninstallEntry(const UninstallEntry& entry, bool machineWide);

// Removes the entry from both hives where its InstallLocation names `installFolder` (compared without
// regard to case and trailing separators): an uninstaller left in another folder never removes the entry
// of the installation that replaced it. True when no such entry remains.
bool RemoveUninstallEntry(const std::wstring& installFolder);

// The install folder the entry in HKLM names (its InstallLocation, of any length); empty when there is none.
std::wstring MachineWideInstallLocation();

// True when `recorded`, an entry as a record names it ("HKLM\Software\...\Uninstall\ValderaQX"), is this
// program's entry in either hive (compared without regard to case): the only key an uninstaller removes.
bool IsOurEntry(const std::wstring& recorded);

// Removes the entries `recorded` (each IsOurEntry) where their InstallLocation names `installFolder`, as
// RemoveUninstallEntry does. True when none of them remains.
bool RemoveRecordedEntries(const std::vector<std::wstring>& recorded, const std::wstring& installFolder);
