/*
 * Gets Unix paths from Wine's kernel32, starts Unix programs and polls for their effect: a caller
 * converts a path, widens it into a command line, runs that and waits for the file to appear or
 * go.
 */
#include "tests/support/wine_unix.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace testsupport {

std::optional<std::string> UnixPath(const std::filesystem::path& path) {
    using Convert = char*(CDECL*)(const wchar_t*);
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (found == nullptr) return std::nullopt;
    char* unix = reinterpret_cast<Convert>(reinterpret_cast<void*>(found))(path.c_str());
    if (unix == nullptr) return std::nullopt;
    std::string text(unix);
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return text;
}

std::wstring WidePath(const std::string& unixPath) {
    // Going through char8_t makes the path read the bytes as UTF-8, not in the active code page.
    return std::filesystem::path(std::u8string(unixPath.begin(), unixPath.end())).wstring();
}

// Taken by value because CreateProcessW may write into the command line's buffer.
bool RunUnix(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return false;
    }
    for (HANDLE handle : {process.hProcess, process.hThread}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    return true;
}

bool AwaitExistence(const std::filesystem::path& path, bool existing) {
    // 3000 looks 10 ms apart make up the half minute.
    for (int i = 0; i < 3000; ++i) {
        if ((::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == existing) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace testsupport
