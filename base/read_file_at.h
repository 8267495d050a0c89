// Windows only: a read at a position of a file opened for synchronous I/O.
#pragma once

#include <cstdint>

// Reads up to `count` bytes from `offset` of the file behind `handle` into `buffer` in one system call, and
// sets `read` (0 at or past the end). On failure returns false with the system's error code in
// GetLastError(). Unlike ReadFile with an OVERLAPPED, it posts no completion: Wine turns every such post
// into a request to its server, one per read of the archive.
bool ReadFileAt(void* handle, std::uint64_t offset, void* buffer, unsigned long count, unsigned long& read);
