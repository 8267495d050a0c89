#include "core/thread/thread.h"

#include "core/thread/thread_priority.h"

#include <atomic>
#include <deque>
#include <stdexcept>
#include <utility>

namespace {

// A Synchronize call waiting on its own stack for the main thread.
struct WaitingStep {
    const TThread::Step* step;
    std::exception_ptr error;
    bool done = false;
};

// One pending step: a waiting Synchronize call, or a queued step owned by the list.
struct PendingStep {
    WaitingStep* waiting = nullptr;
    TThread::Step queued;
};

struct HandOver {
    Mutex mutex;
    ConditionVariable stepDone;
    std::deque<PendingStep> pending;
    std::function<void()> wake;
};

// Never destroyed: a worker may still wait in Synchronize when the process ends.
HandOver& State() {
    static HandOver* const state = new HandOver;
    return *state;
}

// Until the program records it, the thread that runs static initialisation (the one that started
// the program) is the main thread.
std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};

void AddPending(PendingStep step) {
    HandOver& state = State();
    std::function<void()> wake;
    {
        std::lock_guard lock(state.mutex);
        state.pending.push_back(std::move(step));
        wake = state.wake;
    }
    if (wake) wake();
}

} // namespace

TThread::TThread() : thread_(&TThread::Run, this) {}

TThread::~TThread() {
    {
        std::lock_guard lock(mutex_);
        if (!resumed_) cancelled_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TThread::SetPriority(TThreadPriority priority) {
    priority_ = priority;
    thread::ApplyThreadPriority(thread_, priority);
}

bool TThread::FreeOnTerminate() const {
    std::lock_guard lock(mutex_);
    return freeOnTerminate_;
}

void TThread::SetFreeOnTerminate(bool value) {
    std::lock_guard lock(mutex_);
    freeOnTerminate_ = value;
}

void TThread::Resume() {
    {
        std::lock_guard lock(mutex_);
        resumed_ = true;
    }
    changed_.notify_all();
}

void TThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

void TThread::Run() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return resumed_ || cancelled_; });
        if (cancelled_) return;
    }
    try {
        Execute();
    } catch (...) {
        fatalException_ = std::current_exception();
    }
    bool freeSelf;
    {
        std::lock_guard lock(mutex_);
        freeSelf = freeOnTerminate_;
    }
    if (freeSelf) {
        // The stored error goes with the object.
        thread_.detach();
        delete this;
    }
}

void TThread::SetMainThread() {
    mainThread = std::this_thread::get_id();
}

bool TThread::IsMainThread() {
    return std::this_thread::get_id() == mainThread.load();
}

void TThread::SetWakeMainThread(std::function<void()> wake) {
    HandOver& state = State();
    std::lock_guard lock(state.mutex);
    state.wake = std::move(wake);
}

void TThread::Synchronize(TThread*, const Step& step) {
    if (IsMainThread()) {
        step();
        return;
    }
    WaitingStep waiting{&step, nullptr, false};
    AddPending(PendingStep{&waiting, {}});
    HandOver& state = State();
    {
        std::unique_lock lock(state.mutex);
        state.stepDone.wait(lock, [&waiting] { return waiting.done; });
    }
    if (waiting.error) std::rethrow_exception(waiting.error);
}

void TThread::Queue(TThread*, Step step) {
    if (IsMainThread()) {
        step();
        return;
    }
    AddPending(PendingStep{nullptr, std::move(step)});
}

bool TThread::CheckSynchronize() {
    if (!IsMainThread())
        throw std::logic_error("CheckSynchronize called on a thread other than the main thread");
    HandOver& state = State();
    bool ran = false;
    for (;;) {
        // One step at a time, run without the lock: a step may hand over or check again itself.
        PendingStep next;
        {
            std::lock_guard lock(state.mutex);
            if (state.pending.empty()) break;
            next = std::move(state.pending.front());
            state.pending.pop_front();
        }
        ran = true;
        if (next.waiting == nullptr) {
            next.queued();
            continue;
        }
        std::exception_ptr error;
        try {
            (*next.waiting->step)();
        } catch (...) {
            // Never reported here: the waiting thread raises it again.
            error = std::current_exception();
        }
        {
            std::lock_guard lock(state.mutex);
            next.waiting->error = std::move(error);
            next.waiting->done = true;
        }
        state.stepDone.notify_all();
    }
    return ran;
}
