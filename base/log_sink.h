// Where a run's events go, one line of text each: the run's log (core/log/run_log.h), or what a test
// gives. A lower layer is handed one by its caller and writes to it; it never looks for one itself.
#pragma once

#include <string_view>

class LogSink {
public:
    virtual ~LogSink() = default;
    // One event, UTF-8, without a line end. Never raises: a log that cannot take a line loses it, and the
    // work that told it goes on.
    virtual void Line(std::string_view text) noexcept = 0;
};
