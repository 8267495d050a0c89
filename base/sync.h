// The lock and the condition variable our threads hand work over with. On POSIX they are the standard
// ones. On Windows they are the system's slim reader/writer lock and condition variable: the standard
// ones of this MinGW runtime (its POSIX thread model) are built on kernel events and semaphores, so that
// every wait and every wake-up is a system call, and under Wine a request to the Wine server, while the
// slim ones wait in the process itself.
#pragma once

#include <chrono>
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

#ifdef _WIN32

// Usable wherever the standard library takes a lock (std::lock_guard, std::unique_lock), which is why its
// members have the standard's lower-case names. The system's lock is one pointer that starts as zero; it
// is kept as such here so that this header does not bring in <windows.h> (base/sync.cpp).
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class ConditionVariable;
    void* lock_ = nullptr;
};

// The part of std::condition_variable that we use, with the same meaning.
class ConditionVariable {
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void notify_one();
    void notify_all();

    void wait(std::unique_lock<Mutex>& lock) { Await(*lock.mutex(), kForever); }
    template <typename Ready> void wait(std::unique_lock<Mutex>& lock, Ready ready) {
        while (!ready())
            wait(lock);
    }
    // Returns ready() as it stands when the wait ends, like the standard one.
    template <typename Rep, typename Period, typename Ready>
    bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::duration<Rep, Period> timeout, Ready ready) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ready()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return ready();
            Await(*lock.mutex(),
                  left.count() < kForever ? static_cast<unsigned long>(left.count()) : kForever - 1);
        }
        return true;
    }

private:
    // The system's INFINITE.
    static constexpr unsigned long kForever = 0xFFFFFFFF;
    // Releases `mutex` while it waits, at most `milliseconds`, and holds it again on return.
    void Await(Mutex& mutex, unsigned long milliseconds);

    void* condition_ = nullptr;
};

#else

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif
