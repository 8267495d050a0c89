#include "tests/install/zip/file_links.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace ziptest {

namespace {

// Wine's own export: the Unix path of a Windows path. Missing on Windows itself.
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

std::wstring Wide(const std::string& unixPath) {
    return std::filesystem::path(std::u8string(unixPath.begin(), unixPath.end())).wstring();
}

// Wine starts a Unix program as readily as a Windows one, but hands back no handle to wait on: the
// caller waits for what the program does.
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

bool Exists(const std::filesystem::path& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Until `path` exists (or no longer does); the Unix program runs beside us.
bool AwaitExistence(const std::filesystem::path& path, bool existing) {
    for (int i = 0; i < 3000; ++i) {
        if (Exists(path) == existing) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// CreateSymbolicLinkW reports success under Wine and makes nothing: the Unix "ln" makes the link, then a
// marker file that shows it is done (Wine hides a link to nothing from Windows programs).
bool MakeLink(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::path marker = link;
    marker += L".made";
    const auto unixLink = UnixPath(link);
    const auto unixTarget = UnixPath(target);
    const auto unixMarker = UnixPath(marker);
    if (!unixLink || !unixTarget || !unixMarker) return false;
    const std::wstring script =
        L"ln -s '" + Wide(*unixTarget) + L"' '" + Wide(*unixLink) + L"' && : > '" + Wide(*unixMarker) + L"'";
    if (!RunUnix(L"/bin/sh -c \"" + script + L"\"") || !AwaitExistence(marker, true)) return false;
    ::DeleteFileW(marker.c_str());
    return true;
}

bool IsLink(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool SeesLinksToFiles() {
    return !UnixPath(std::filesystem::temp_directory_path());
}

// Under Wine a linked folder looks like any folder to std::filesystem, which would walk into it: the
// Unix "rm" removes links as links.
void RemoveTree(const std::filesystem::path& folder) {
    if (const auto unixFolder = UnixPath(folder)) {
        if (RunUnix(L"/bin/rm -rf \"" + Wide(*unixFolder) + L"\"")) AwaitExistence(folder, false);
        return;
    }
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(folder, ignored);
}

} // namespace ziptest
