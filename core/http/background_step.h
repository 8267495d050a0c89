#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "base/sync.h"

namespace http {

// One step of the client's own work that may block for long (looking up a host name, finding the proxy for
// a URL, checking a server's certificate chain: under Wine the first check of a process loads the system's
// root store), done on a thread of its own so that the thread that owns the window can serve it meanwhile,
// in the served wait (served_wait.h). A step owns everything it uses (copies, shared owners), so that one
// that outlasts its caller's time limit can be left to end on its own (Abandon).
class BackgroundStep {
public:
    BackgroundStep() = default;
    // Waits for a step still running, unless it was abandoned.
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
    // Lets a running step end on its own, its outcome dropped: a name lookup that the system will not cut
    // short must not hold the caller past its time limit.
    void Abandon() noexcept;

private:
    // What the step's thread and its caller share; the thread holds it as long as it runs.
    struct Shared {
        Mutex mutex;
        ConditionVariable endedChanged;
        bool ended = false;         // guarded by mutex
        std::exception_ptr failure; // written by the step's thread before ended, read after it
    };
    static void Run(const std::shared_ptr<Shared>& shared, const std::function<void()>& step) noexcept;

    std::shared_ptr<Shared> shared_;
    bool started_ = false; // the caller's own
    std::thread thread_;
};

} // namespace http
