// Waiting on a condition variable for a thread that owns a window: the wait is cut into slices, and between
// them `whileWaiting` runs without the lock, so that the window keeps answering.
#pragma once

#include "base/sync.h"

#include <chrono>
#include <functional>
#include <mutex>

// Well inside what a user notices as a window that does not answer.
inline constexpr std::chrono::milliseconds kWaitSlice{10};

// Waits under `lock` until `ready()` holds; without `whileWaiting`, one plain wait.
template <typename Ready>
void WaitServing(ConditionVariable& changed, std::unique_lock<Mutex>& lock, Ready ready,
                 const std::function<void()>& whileWaiting) {
    if (!whileWaiting) {
        changed.wait(lock, ready);
        return;
    }
    while (!changed.wait_for(lock, kWaitSlice, ready)) {
        lock.unlock();
        whileWaiting();
        lock.lock();
    }
}
