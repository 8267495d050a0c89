// A phase of the install as the log tells it (check, download, signature, extraction, registration,
// shortcuts and launch): its lines begin with its name, its end says what it did and how long it took, and
// the log goes to the disk there, at the boundary, never in the middle of the work.
#pragma once

#include "core/log/run_log.h"

#include <cstdint>
#include <string>
#include <string_view>

class PhaseLog {
public:
    PhaseLog(RunLog& log, std::string name) : log_(log), name_(std::move(name)), start_(log.Elapsed()) {}

    void Line(std::string_view text) { log_.Line(name_ + ": " + std::string(text)); }
    // "NAME: WHAT in N ms", then the log written.
    void End(std::string_view what) {
        Line(std::string(what) + " in " + std::to_string(log_.Elapsed() - start_) + " ms");
        log_.Flush();
    }

private:
    RunLog& log_;
    std::string name_;
    std::int64_t start_;
};
