/*
 * Exercises the handing over of steps from worker threads to the main thread: Synchronize waits
 * for its step, Queue doesn't, and CheckSynchronize runs what is pending. MainLoop makes the
 * test's thread the main one and counts wake-ups through a hook, while LambdaThread turns a lambda
 * into a thread body. The main thread and the hook are static state of TThread, so each test makes
 * its MainLoop before its workers and has only one. Results shared with a worker are atomic or are
 * read after WaitFor.
 */
#include "core/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace std::chrono_literals;

// Stands in for the application window and its message loop: the wake hook "posts" to it, and
// RunUntil handles wake-ups and idle moments by running the pending steps.
class MainLoop {
public:
    // Whichever thread constructs this becomes the main thread. The hook holds a pointer to this
    // object, so the destructor has to take it out again.
    MainLoop() {
        TThread::SetMainThread();
        TThread::SetWakeMainThread([this] {
            {
                // The hook is called from worker threads, so the counter needs the lock. It is
                // released before notifying so that the woken thread doesn't run straight into it.
                std::lock_guard lock(mutex_);
                ++wakes_;
            }
            woken_.notify_all();
        });
    }
    ~MainLoop() { TThread::SetWakeMainThread(nullptr); }

    int Wakes() {
        std::lock_guard lock(mutex_);
        return wakes_;
    }

    // Counts from the object's creation, so a wake-up that came before the call isn't missed. It
    // runs no steps and leaves handled_ alone, so a later RunUntil still sees the wake-up.
    void WaitForWakes(int count) {
        std::unique_lock lock(mutex_);
        // Generous: only there to turn a hang into a failure.
        EXPECT_TRUE(woken_.wait_for(lock, 20s, [&] { return wakes_ >= count; })) << "no wake-up";
    }

    void RunUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the pending steps never completed";
            {
                std::unique_lock lock(mutex_);
                // The short timeout lets done() be asked again even without a new wake-up, for
                // instance when a worker sets a flag after its step has returned.
                woken_.wait_for(lock, 5ms, [&] { return wakes_ > handled_; });
                // Several wake-ups may be taken at once, since one check can run more than one
                // pending step.
                handled_ = wakes_;
            }
            // Must be called without the lock: a step may itself call RunUntil, and workers need
            // the mutex to post further wake-ups.
            TThread::CheckSynchronize();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
    int handled_ = 0;
};

class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void()> body) : body_(std::move(body)) {}

protected:
    void Execute() override { body_(); }

private:
    std::function<void()> body_;
};

TEST(Synchronize, FromAWorkerRunsOnTheMainThreadWhileTheWorkerWaits) {
    MainLoop loop;
    const std::thread::id mainId = std::this_thread::get_id();
    std::atomic<bool> stepRan{false};
    std::atomic<bool> returned{false};
    std::thread::id stepThread;
    LambdaThread worker([&] {
        TThread::Synchronize(nullptr, [&] {
            stepThread = std::this_thread::get_id();
            stepRan = true;
        });
        returned = true;
    });
    worker.Resume();

    loop.WaitForWakes(1);
    // Woken, but nothing runs the step before the main thread checks: the worker still waits.
    EXPECT_FALSE(stepRan);
    // Synchronize must not return before its step has run, so the worker can't have reached the
    // line that sets this.
    EXPECT_FALSE(returned);
    EXPECT_TRUE(TThread::CheckSynchronize());
    EXPECT_TRUE(stepRan);
    EXPECT_EQ(stepThread, mainId);
    // The worker goes on by itself once the step is done, so returned is certain to be set only
    // after this wait.
    worker.WaitFor();
    EXPECT_TRUE(returned);
    EXPECT_EQ(worker.FatalException(), nullptr);
    EXPECT_FALSE(TThread::CheckSynchronize());
}

TEST(Synchronize, AStepsErrorIsRaisedAgainInTheWaitingThreadOnly) {
    MainLoop loop;
    std::string caught;
    LambdaThread worker([&] {
        try {
            TThread::Synchronize(nullptr, [] { throw std::runtime_error("step failed"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
    });
    worker.Resume();
    loop.WaitForWakes(1);
    // The error belongs to the worker that waits for the step. It must not come out of the check
    // on the main thread as well.
    EXPECT_NO_THROW(TThread::CheckSynchronize());
    worker.WaitFor();
    EXPECT_EQ(caught, "step failed");
}

TEST(Synchronize, OnTheMainThreadRunsAtOnceAndPassesErrorsStraightThrough) {
    MainLoop loop;
    int calls = 0;
    TThread::Synchronize(nullptr, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    // On the main thread Queue doesn't put the step off either: it runs before the call returns,
    // so there is no wake-up and nothing left to check.
    TThread::Queue(nullptr, [&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(TThread::Synchronize(nullptr, [] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_THROW(TThread::Queue(nullptr, [] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(loop.Wakes(), 0);
    EXPECT_FALSE(TThread::CheckSynchronize());
}

TEST(Queue, FromAWorkerDoesNotWaitAndRunsAtTheNextCheck) {
    MainLoop loop;
    std::atomic<int> ran{0};
    std::thread::id stepThread;
    LambdaThread worker([&] {
        TThread::Queue(nullptr, [&] {
            stepThread = std::this_thread::get_id();
            ++ran;
        });
        TThread::Queue(nullptr, [] { throw std::runtime_error("queued step failed"); });
        TThread::Queue(nullptr, [&] { ++ran; });
        // Only the main thread may run pending steps; a worker that tries gets a logic_error.
        EXPECT_THROW(TThread::CheckSynchronize(), std::logic_error);
    });
    worker.Resume();
    worker.WaitFor();
    // The worker has ended, yet none of its three steps has run. Each Queue call gave a wake-up of
    // its own. The steps refer to locals of this test, which stay alive until the checks below.
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop.Wakes(), 3);
    // A queued step's error leaves the check on the main thread; the steps after it stay pending.
    EXPECT_THROW(TThread::CheckSynchronize(), std::runtime_error);
    // The first step ran, the second threw and the third is still waiting; the next check brings
    // the count to 2.
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(stepThread, std::this_thread::get_id());
    EXPECT_TRUE(TThread::CheckSynchronize());
    EXPECT_EQ(ran, 2);
}

TEST(Synchronize, AStepThatChecksAgainRunsTheOtherPendingSteps) {
    MainLoop loop;
    std::atomic<bool> innerRan{false};
    std::atomic<bool> outerDone{false};
    LambdaThread inner([&] { TThread::Synchronize(nullptr, [&] { innerRan = true; }); });
    LambdaThread outer([&] {
        TThread::Synchronize(nullptr, [&] {
            // Inside a step, as in a transfer that handles messages while it waits.
            inner.Resume();
            // The main thread is still inside outer's step here, so only this nested loop can run
            // inner's step. If a check inside a step did nothing, innerRan would stay false until
            // the time limit.
            loop.RunUntil([&] { return innerRan.load(); });
            // A hand-over on the main thread inside a step runs at once.
            bool nested = false;
            // Were this step put in the queue, the main thread would be waiting for itself.
            TThread::Synchronize(nullptr, [&] { nested = true; });
            EXPECT_TRUE(nested);
        });
        outerDone = true;
    });
    outer.Resume();
    loop.RunUntil([&] { return outerDone.load(); });
    EXPECT_TRUE(innerRan);
    inner.WaitFor();
    outer.WaitFor();
}

TEST(TThread, KeepsTheErrorThatLeftExecuteAndNeverRunsUnlessResumed) {
    MainLoop loop;
    std::atomic<bool> ran{false};
    {
        // Destroying a thread that was never resumed must neither run its body nor hang.
        LambdaThread neverStarted([&] { ran = true; });
    }
    EXPECT_FALSE(ran);

    LambdaThread failing([] { throw std::runtime_error("execute failed"); });
    failing.Resume();
    failing.WaitFor();
    // Stops the test on null, because rethrowing a null exception_ptr is undefined.
    ASSERT_NE(failing.FatalException(), nullptr);
    EXPECT_THROW(std::rethrow_exception(failing.FatalException()), std::runtime_error);
}

// The installer's download thread in miniature: a step handed over fails, the error ends Execute,
// and the thread frees itself.
class SelfFreeingThread : public TThread {
public:
    // Static, because the object has deleted itself by the time the test looks at the results.
    static inline std::atomic<int> alive{0};
    static inline std::atomic<bool> sawStepError{false};
    static inline std::atomic<int> priorityInside{-100};

    SelfFreeingThread() { ++alive; }
    ~SelfFreeingThread() override { --alive; }

protected:
    void Execute() override {
#ifdef _WIN32
        priorityInside = GetThreadPriority(GetCurrentThread());
#endif
        try {
            Synchronize(this, [] { throw std::runtime_error("download failed"); });
        } catch (const std::runtime_error&) {
            sawStepError = true;
            // Passing the error on makes Execute end with an exception, the case in which the
            // thread must still free itself.
            throw;
        }
    }
};

TEST(TThread, FreeOnTerminateThreadFreesItselfAfterAFailedStep) {
    MainLoop loop;
    auto* thread = new SelfFreeingThread;
    thread->SetPriority(TThreadPriority::tpHighest);
    // From here the thread owns itself. This has to be set before Resume, and the pointer mustn't
    // be used afterwards, since the object may be gone at any moment.
    thread->SetFreeOnTerminate(true);
    EXPECT_EQ(thread->Priority(), TThreadPriority::tpHighest);
    thread->Resume();
    thread = nullptr;
    // The loop is needed for the thread to finish: its step waits for the main thread to run it,
    // and only then can the object be destroyed.
    loop.RunUntil([] { return SelfFreeingThread::alive == 0; });
    EXPECT_TRUE(SelfFreeingThread::sawStepError);
#ifdef _WIN32
    EXPECT_EQ(SelfFreeingThread::priorityInside, THREAD_PRIORITY_HIGHEST);
#endif
    // Let the freed thread's routine return before the process checks for leaks.
    std::this_thread::sleep_for(50ms);
}

} // namespace
