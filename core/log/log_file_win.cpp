#include "core/log/log_file.h"

#include "core/log/run_log.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <limits>

namespace runlog {

namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool IsPlainFolder(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

} // namespace

LogFile::~LogFile() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

Created LogFile::Create(const std::filesystem::path& path) {
    // CREATE_NEW fails on any name that exists, a link's included, so nothing is ever opened through one.
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Created::Exists
                                                                           : Created::Failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return Created::Made;
}

bool LogFile::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto count =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle_), bytes.data(), count, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool PrepareFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The folder and the one that holds it are ours ("Valdera QX\Logs"); a link in either place could send
    // the removal of old logs elsewhere.
    return IsPlainFolder(folder) && IsPlainFolder(folder.parent_path());
}

} // namespace runlog

std::filesystem::path DefaultLogFolder() {
    PWSTR localAppData = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &localAppData)))
        folder = std::filesystem::path(localAppData) / L"Valdera QX" / L"Logs";
    CoTaskMemFree(localAppData);
    return folder;
}
