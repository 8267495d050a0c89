/*
 * Reads file times and permissions through stat and turns the times into calendar fields, in local
 * time or UTC. Creation time and the hidden attribute are reported as empty.
 */
#include "tests/install/zip/file_facts.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <sys/stat.h>

namespace ziptest {

namespace {

// The word `struct` is needed because the function stat hides the type of the same name.
struct stat Facts(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("stat failed");
    return info;
}

DateTime FromParts(const std::tm& t) {
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

} // namespace

DateTime LastWriteTime(const std::filesystem::path& file) {
    std::tm t{};
    const std::time_t seconds = Facts(file).st_mtime;
    localtime_r(&seconds, &t);
    return FromParts(t);
}

std::optional<DateTime> CreationTime(const std::filesystem::path&) {
    return std::nullopt;
}

DateTime LastWriteTimeUtc(const std::filesystem::path& file) {
    std::tm t{};
    const std::time_t seconds = Facts(file).st_mtime;
    gmtime_r(&seconds, &t);
    return FromParts(t);
}

bool IsReadOnly(const std::filesystem::path& file) {
    // A write bit for owner, group or others is enough to make the answer false.
    return (Facts(file).st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::optional<bool> IsHidden(const std::filesystem::path&) {
    return std::nullopt;
}

bool UseBerlinTime() {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    return true;
}

} // namespace ziptest
