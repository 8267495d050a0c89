// The one way the installer ends itself: the log's last line, the log written, the process ended at once
// with the exit code (no window closed, no clean-up run, as the program has always ended).
#pragma once

#include "app/exit_code.h"
#include "core/log/run_log.h"

#include <string_view>

// Writes "exit code N (reason)" as the log's last line, writes the log, and ends the process with N.
[[noreturn]] void EndRun(RunLog& log, ExitCode code, std::string_view reason);
