// Windows only: a write at a position of a file opened for synchronous I/O.
#pragma once

#include <cstdint>

// Writes up to `count` bytes from `buffer` at `offset` of the file behind `handle` in one system call, and
// sets `written`. On failure returns false with the system's error code in GetLastError(). Like
// ReadFileAt, it posts no completion, which Wine would turn into a request to its server for every write;
// the file pointer of the handle ends after the bytes written.
bool WriteFileAt(void* handle, std::uint64_t offset, const void* buffer, unsigned long count,
                 unsigned long& written);
