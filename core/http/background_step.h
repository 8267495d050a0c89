#pragma once

#include <exception>
#include <functional>
#include <thread>

#include "base/sync.h"

namespace http {

// One step of a connection's own work that may block for long (the check of a server's certificate chain:
// under Wine the first one loads the system's root store), done on a thread of its own so that the thread
// that owns the window can serve it meanwhile, in the same bounded waits as for the server.
class BackgroundStep {
public:
    BackgroundStep() = default;
    // Waits for a step still running: it may use what its owner is about to free.
    ~BackgroundStep();
    BackgroundStep(const BackgroundStep&) = delete;
    BackgroundStep& operator=(const BackgroundStep&) = delete;

    // Starts step; when no thread can be had, the step runs here and now instead.
    void Start(std::function<void()> step);
    // A step has started and its outcome has not been taken yet.
    bool Started() const noexcept { return started_; }
    // Waits up to milliseconds (negative: without end) for the step to end; true once it has.
    bool Wait(int milliseconds);
    // Takes the ended step's outcome: raises its error again here, on the caller's thread.
    void Finish();

private:
    void Run(const std::function<void()>& step) noexcept;

    Mutex mutex_;
    ConditionVariable endedChanged_;
    bool ended_ = false;         // guarded by mutex_
    bool started_ = false;       // the caller's own
    std::exception_ptr failure_; // written by the step's thread before ended_, read after it
    std::thread thread_;
};

} // namespace http
