// How the uninstaller leaves nothing behind, itself included.
//
// A running program's file cannot be deleted on any Windows from Vista on: the system maps it while the
// program runs. So the uninstaller that is started (the first phase, in the install folder or in the
// protected folder) copies itself into a temporary folder and runs the copy (the second phase), which does
// the work:
// - the copy is written and read back through one handle, then opened again with FILE_FLAG_DELETE_ON_CLOSE,
//   sharing nothing but reading, read back once more through that handle and only then started: nobody can
//   write, rename or replace it between the check and the start. That handle is inherited by the second
//   phase, so the system deletes the copy when the last handle of it closes, when the second phase ends
//   however it ends (the technique Jeffrey Richter described for Windows NT; Wine deletes it on the last
//   close as well);
// - an administrator's copy is made in a folder of its own in the system's temporary folder, which only
//   Administrators and SYSTEM may change, and that folder, empty once the copy is gone, is left to the next
//   restart to remove; the player's own copy goes to the player's temporary folder, which only the player
//   and administrators may change;
// - the first phase waits for the second phase's verdict on a pipe and ends with it as its exit code, so
//   that whoever started the uninstaller (the system's list of programs, a script with /S) sees the outcome;
// - the second phase then waits for the first to end, and deletes, through folder handles, the original
//   uninstaller and, when that leaves them empty, its folder (with the protected folder's parent) and the
//   install folder.
#pragma once

#include "base/log_sink.h"
#include "base/win32_owners.h"
#include "uninstaller/uninstall.h"

#include <windows.h>

#include <optional>
#include <string>

// The second phase's side of the hand-over, from its command line.
struct SecondPhase {
    UniqueHandle firstPhase; // the first phase's process, for waiting until it ends
    UniqueHandle verdict;    // the pipe the exit code goes to
    Installation installation;
    bool quiet;
};

// The second phase's arguments, when this is the second phase.
std::optional<SecondPhase> SecondPhaseArguments(int argc, wchar_t** argv);

// The first phase: runs the second phase from a copy in the temporary folder and returns its exit code.
// Runs the work here when no copy can be made or started, leaving the uninstaller in its folder, and tells
// `log` of it then.
int RunSecondPhase(const Installation& installation, bool quiet, LogSink& log);

// The second phase's end: hands `code` to the first phase, waits for it to end, then, when
// `removeOriginal`, deletes the original uninstaller, and its folder and the install folder when that
// leaves them empty.
void EndSecondPhase(SecondPhase phase, int code, bool removeOriginal);
