#pragma once

#include "core/thread/thread.h"

#include <thread>

// Gives a running thread a scheduling priority; best effort, failures are ignored.
void ApplyThreadPriority(std::thread& thread, TThreadPriority priority);
