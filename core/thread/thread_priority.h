#pragma once

#include "core/thread/thread.h"

#include <thread>

namespace thread {

// Gives a running thread a scheduling priority; best effort, failures are ignored. The system half of
// the thread module.
void ApplyThreadPriority(std::thread& thread, TThreadPriority priority);

} // namespace thread
