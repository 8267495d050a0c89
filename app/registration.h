// The installation made known to Windows once the package is extracted: the record made durable, the
// uninstaller (beside the game for the player's own installation; for an administrator's, with a copy of
// the record, where only administrators may change it), and the entry in the list of installed programs.
#pragma once

#include <windows.h>

#include <string>

class RecordFileWriter;

// Records the entry ahead, makes the record durable, writes the uninstaller, then writes the entry: never an
// entry before the record it relies on is complete on the disk. The install folder is reached through
// `installFolder`, the handle that holds it, never through its path again. An administrator's installation
// also deletes an uninstaller an earlier installation of the player's left in the install folder. Raises at
// the first step that fails, leaving an earlier installation's entry as it was (its record still names all it
// named). Returns what it wrote, for the run's log.
std::string RegisterInstallation(RecordFileWriter& record, HANDLE installFolder);
