#include "tests/install/zip/file_facts.h"

#include <windows.h>

#include <stdexcept>

namespace ziptest {

namespace {

LocalTime ToLocal(const FILETIME& utc) {
    FILETIME local{};
    SYSTEMTIME t{};
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &t)) {
        throw std::runtime_error("time conversion failed");
    }
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

WIN32_FILE_ATTRIBUTE_DATA Facts(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        throw std::runtime_error("GetFileAttributesExW failed");
    }
    return data;
}

} // namespace

LocalTime LastWriteTime(const std::filesystem::path& file) {
    return ToLocal(Facts(file).ftLastWriteTime);
}

std::optional<LocalTime> CreationTime(const std::filesystem::path& file) {
    return ToLocal(Facts(file).ftCreationTime);
}

bool IsReadOnly(const std::filesystem::path& file) {
    return (Facts(file).dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::optional<bool> IsHidden(const std::filesystem::path& file) {
    return (Facts(file).dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

} // namespace ziptest
