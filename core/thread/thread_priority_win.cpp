#include "core/thread/thread_priority.h"

#include <pthread.h>
#include <windows.h>

namespace thread {

void ApplyThreadPriority(std::thread& thread, TThreadPriority priority) {
    // std::thread runs on winpthreads here: its native handle is a pthread_t, which knows the
    // Windows thread handle.
    const HANDLE handle = static_cast<HANDLE>(pthread_gethandle(thread.native_handle()));
    if (handle == nullptr) return;
    const int level =
        priority == TThreadPriority::tpHighest ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_NORMAL;
    SetThreadPriority(handle, level);
}

} // namespace thread
