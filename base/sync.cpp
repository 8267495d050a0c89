// Windows only: the system's slim lock and condition variable behind base/sync.h. Elsewhere that header
// names the standard ones, which need no source here.
#include "base/sync.h"

#include <windows.h>

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

SRWLOCK* Lock(void*& state) {
    return reinterpret_cast<SRWLOCK*>(&state);
}

CONDITION_VARIABLE* Condition(void*& state) {
    return reinterpret_cast<CONDITION_VARIABLE*>(&state);
}

} // namespace

void Mutex::lock() {
    ::AcquireSRWLockExclusive(Lock(lock_));
}

bool Mutex::try_lock() {
    return ::TryAcquireSRWLockExclusive(Lock(lock_)) != 0;
}

void Mutex::unlock() {
    ::ReleaseSRWLockExclusive(Lock(lock_));
}

void ConditionVariable::notify_one() {
    ::WakeConditionVariable(Condition(condition_));
}

void ConditionVariable::notify_all() {
    ::WakeAllConditionVariable(Condition(condition_));
}

void ConditionVariable::Await(Mutex& mutex, unsigned long milliseconds) {
    // A timeout returns with the lock held as well; the caller looks at the time and its condition.
    ::SleepConditionVariableSRW(Condition(condition_), Lock(mutex.lock_), milliseconds, 0);
}
