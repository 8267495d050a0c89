// The names an installation leaves on the machine, in one place: the installer that writes them and the
// uninstaller that removes them agree by construction.
#pragma once

// The game's launcher in the install folder, which the installer starts and the shortcuts point at.
inline constexpr wchar_t kLauncherFileName[] = L"Jogar.exe";
// The uninstaller the installer carries and writes into the install folder.
inline constexpr wchar_t kUninstallerFileName[] = L"Desinstalar.exe";
// The record of what the installation wrote, in the install folder (install_record.h).
inline constexpr wchar_t kRecordFileName[] = L"Desinstalar.dat";
// The shortcut to the launcher, on the desktop and in the Start menu folder below.
inline constexpr wchar_t kShortcutFileName[] = L"ValderaQX - OLD - Clássico.lnk";
// The folder of the user's Start menu programs that holds the shortcut.
inline constexpr wchar_t kStartMenuFolderName[] = L"Valdera QX";
// The entry's key in Windows' list of installed programs, below
// Software\Microsoft\Windows\CurrentVersion\Uninstall (uninstall_entry.h).
inline constexpr wchar_t kUninstallKeyName[] = L"ValderaQX";
