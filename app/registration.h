// The installation made known to Windows once the package is extracted: the uninstaller beside the game,
// the record made durable, and the entry in the list of installed programs.
#pragma once

#include <string>

class RecordFileWriter;

// "Desinstalar.exe", the uninstaller the installer carries, in the install folder.
inline constexpr wchar_t kUninstallerName[] = L"Desinstalar.exe";

// Writes the uninstaller into InstallFolder, makes the record durable, then writes the entry: never an
// entry before the record it relies on is complete on the disk. Raises at the first step that fails,
// leaving an earlier installation's entry as it was (its record still names all it named). Returns what it
// wrote, for the run's log.
std::string RegisterInstallation(RecordFileWriter& record);
