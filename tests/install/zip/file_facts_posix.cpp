#include "tests/install/zip/file_facts.h"

#include <ctime>
#include <stdexcept>
#include <sys/stat.h>

namespace ziptest {

LocalTime LastWriteTime(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("stat failed");
    std::tm t{};
    localtime_r(&info.st_mtime, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::optional<LocalTime> CreationTime(const std::filesystem::path&) {
    return std::nullopt;
}

bool IsReadOnly(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("stat failed");
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::optional<bool> IsHidden(const std::filesystem::path&) {
    return std::nullopt;
}

} // namespace ziptest
