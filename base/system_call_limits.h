// Bounds of a single call into the system, shared by every module that reads, writes, sends or receives.
#pragma once

#include <cstddef>

// Bytes handed to one system read, write, send or receive: the Win32 calls count in 32 bits (Winsock's in
// a signed int), so larger amounts go in portions of this size.
constexpr std::size_t kMaxSystemCallBytes = std::size_t{1} << 30;
