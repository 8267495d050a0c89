#pragma once

#include <cstddef>

// Counts the bytes the program holds from operator new, to show that reading a hostile answer keeps
// memory small. Linking heap_meter.cpp replaces the global operator new and delete of the test program.
namespace httptest {

// Bytes held now, and the most held since the last ResetHeapPeak.
std::size_t HeapInUse();
std::size_t HeapPeak();
void ResetHeapPeak();

} // namespace httptest
