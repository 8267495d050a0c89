#include "core/thread/thread_priority.h"

namespace thread {

// Raising a thread's priority needs privileges a player does not have, and the worker only waits
// for the main thread: the native build leaves priorities alone.
void ApplyThreadPriority(std::thread&, TThreadPriority) {}

} // namespace thread
