#pragma once

#include "base/sync.h"

#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Scheduling priority of a TThread; tpHighest is the system's THREAD_PRIORITY_HIGHEST (+2).
enum class TThreadPriority { tpNormal, tpHighest };

// A worker thread in the shape the installer uses: created suspended, started once, running the
// overridden Execute. An error that leaves Execute is kept in FatalException and reported nowhere.
// With FreeOnTerminate set the object deletes itself when Execute ends; nobody may touch it then.
//
// Steps are handed to the main thread with Synchronize (wait for it) or Queue (do not wait). The
// main thread runs pending steps in CheckSynchronize, which the program calls when its application
// window receives the wake-up, when its message loop goes idle and inside nested message processing.
class TThread {
public:
    using Step = std::function<void()>;

    // Creates the thread suspended: it runs nothing until Resume. Throws std::system_error when
    // the system cannot create it.
    TThread();
    // For a thread that is not freed on termination: waits for Execute to end (a thread never
    // resumed is ended without running Execute).
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    TThreadPriority Priority() const { return priority_; }
    void SetPriority(TThreadPriority priority);

    bool FreeOnTerminate() const;
    void SetFreeOnTerminate(bool value);

    // Lets the suspended thread run Execute. Only the first call has an effect.
    void Resume();

    // Waits until Execute has ended. Not for a thread freed on termination.
    void WaitFor();

    // The error that left Execute, or null.
    std::exception_ptr FatalException() const { return fatalException_; }

    // Records the calling thread as the main thread. The program calls it first thing at start;
    // until then the thread that started the program counts as main.
    static void SetMainThread();
    static bool IsMainThread();

    // Called by every hand-over from another thread once its step is pending (the program posts
    // WM_NULL to its application window). Set it before any thread starts.
    static void SetWakeMainThread(std::function<void()> wake);

    // Runs step on the main thread. From another thread: the step joins the pending list, the main
    // thread is woken, and the caller blocks until the step has run there; an error of the step is
    // raised again here, in the caller. On the main thread: the step runs at once and its error
    // passes straight through. thread names the caller and may be null.
    static void Synchronize(TThread* thread, const Step& step);

    // As Synchronize, but a caller on another thread does not wait: the step joins the pending
    // list and Queue returns. On the main thread the step runs at once. An error of a queued step
    // leaves the CheckSynchronize that ran it.
    static void Queue(TThread* thread, Step step);

    // Runs the pending steps on the main thread, including any that become pending meanwhile; a
    // step may itself call CheckSynchronize. Returns whether any step ran. Throws
    // std::logic_error on any other thread.
    static bool CheckSynchronize();

protected:
    virtual void Execute() = 0;

private:
    void Run();

    // Guards resumed_, cancelled_ and freeOnTerminate_.
    mutable Mutex mutex_;
    ConditionVariable changed_;
    bool resumed_ = false;
    bool cancelled_ = false;
    bool freeOnTerminate_ = false;
    TThreadPriority priority_ = TThreadPriority::tpNormal;
    std::exception_ptr fatalException_;
    std::thread thread_;
};
