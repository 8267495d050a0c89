#include "base/text.h"

#include <windows.h>

namespace {

// The longest path Windows knows (UNICODE_STRING_MAX_CHARS, a path written with the \\?\ prefix).
constexpr DWORD kLongestPathChars = 32767;

} // namespace

std::wstring ProgramPath() {
    std::wstring path(kLongestPathChars + 1, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}
