// How the uninstaller leaves nothing behind, itself included.
//
// A running program's file cannot be deleted on any Windows from Vista on: the system maps it while the
// program runs. So the uninstaller the player starts (the first phase, in the install folder) copies itself
// into the temporary folder and runs the copy (the second phase), which does the work:
// - the copy is opened with FILE_FLAG_DELETE_ON_CLOSE and that handle is inherited by the second phase, so
//   the system deletes the copy when the last handle of it closes, when the second phase ends however it
//   ends (the technique Jeffrey Richter described for Windows NT; Wine deletes it on the last close as well);
// - the first phase waits for the second phase's verdict on a pipe and ends with it as its exit code, so
//   that whoever started the uninstaller (the system's list of programs, a script with /S) sees the outcome;
// - the second phase then waits for the first to end, and deletes the original uninstaller and, when that
//   leaves it empty, the install folder.
// Nothing is scheduled for a restart and no script or other program is involved.
#pragma once

#include "base/log_sink.h"

#include <windows.h>

#include <optional>
#include <string>

// The second phase's side of the hand-over, from its command line.
struct SecondPhase {
    HANDLE firstPhase; // the first phase's process, for waiting until it ends
    HANDLE verdict;    // the pipe the exit code goes to
    std::wstring folder;
    bool quiet;
};

// The second phase's arguments, when this is the second phase.
std::optional<SecondPhase> SecondPhaseArguments(int argc, wchar_t** argv);

// The first phase: runs the second phase from a copy in the temporary folder and returns its exit code.
// Runs the work here when no copy can be made or started, leaving the uninstaller in the folder, and tells
// `log` of it then.
int RunSecondPhase(const std::wstring& folder, bool quiet, LogSink& log);

// The second phase's end: hands `code` to the first phase, waits for it to end, then deletes the original
// uninstaller in `folder` when `removeOriginal`, and the folder when that leaves it empty.
void EndSecondPhase(const SecondPhase& phase, int code, bool removeOriginal);
