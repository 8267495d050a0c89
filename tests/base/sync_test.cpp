#include "base/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The timed wait keeps the standard one's promise: it returns the condition as it stands when the wait
// ends, whether a wake-up, the end of the time or neither (a spurious wake-up) ended it.
TEST(ConditionVariable, ATimedWaitReturnsTheConditionAsItStandsAtItsEnd) {
    Mutex mutex;
    ConditionVariable changed;
    bool ready = false;

    {
        std::unique_lock lock(mutex);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(changed.wait_for(lock, 30ms, [&] { return ready; }));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
        EXPECT_TRUE(lock.owns_lock());
    }

    // Set by another thread, once under the lock and once told of; the longest wait must not pass the
    // system's limit of milliseconds for one wait.
    for (const auto timeout :
         {std::chrono::milliseconds(10'000), std::chrono::milliseconds(std::chrono::hours(24 * 60))}) {
        ready = false;
        std::thread setter([&] {
            std::this_thread::sleep_for(20ms);
            std::lock_guard lock(mutex);
            ready = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, timeout, [&] { return ready; }));
        lock.unlock();
        setter.join();
    }
}

// Work handed back and forth between two threads arrives every time, and the lock keeps out another thread.
TEST(ConditionVariable, HandsWorkOverBetweenThreads) {
    Mutex mutex;
    ConditionVariable changed;
    int handedOver = 0;
    int taken = 0;
    constexpr int kItems = 2000;

    std::thread taker([&] {
        for (int i = 0; i < kItems; ++i) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return handedOver > taken; });
            ++taken;
            changed.notify_one();
        }
    });
    for (int i = 0; i < kItems; ++i) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return handedOver == taken; });
        ++handedOver;
        changed.notify_one();
    }
    taker.join();
    EXPECT_EQ(taken, kItems);
    std::lock_guard held(mutex);
    bool takenElsewhere = true;
    std::thread([&] {
        takenElsewhere = mutex.try_lock();
        if (takenElsewhere) mutex.unlock();
    }).join();
    EXPECT_FALSE(takenElsewhere);
}

} // namespace
