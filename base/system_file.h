// An open file of the system, owned, for portable code: a Windows handle or a POSIX descriptor, with
// windows.h kept out of the header.
#pragma once

#include "base/owner.h"

#include <cstdint>

struct SystemFileTraits {
#ifdef _WIN32
    using Handle = void*; // a HANDLE
    static constexpr Handle kNone = nullptr;
    // Null and INVALID_HANDLE_VALUE both mean "no file".
    static bool Valid(Handle file) {
        return file != nullptr && reinterpret_cast<std::intptr_t>(file) != -1;
    }
#else
    using Handle = int;
    static constexpr Handle kNone = -1;
    static bool Valid(Handle file) {
        return file >= 0;
    }
#endif
    static void Free(Handle file);
};
using SystemFile = Owner<SystemFileTraits>;
