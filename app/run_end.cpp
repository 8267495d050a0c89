/*
 * Flushes the log before ExitProcess, which does not return, so the last line is kept.
 */
#include "app/run_end.h"

#include <windows.h>

#include <string>

void EndRun(RunLog& log, ExitCode code, std::string_view reason) {
    log.Line("exit code " + std::to_string(static_cast<int>(code)) + " (" + std::string(reason) + ")");
    log.Flush();
    ExitProcess(static_cast<UINT>(code));
}
