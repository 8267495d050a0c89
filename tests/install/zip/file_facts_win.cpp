/*
 * Reads a file's times and attribute bits from Windows so that tests can compare them with plain
 * values. Each file query asks the system anew through Facts; local times then pass through
 * ToLocal, which goes by way of Utc, while LastWriteTimeUtc stops at UTC. A failed query or
 * conversion throws std::runtime_error, so a test cannot take a default value for a real one.
 */
#include "tests/install/zip/file_facts.h"

#include <windows.h>

#include <stdexcept>

namespace ziptest {

namespace {

DateTime FromSystemTime(const SYSTEMTIME& t) {
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

SYSTEMTIME Utc(const FILETIME& time) {
    SYSTEMTIME utc{};
    if (!::FileTimeToSystemTime(&time, &utc)) throw std::runtime_error("time conversion failed");
    return utc;
}

// By the zone's rules on that date, not by today's offset as FileTimeToLocalFileTime does.
DateTime ToLocal(const FILETIME& time) {
    const SYSTEMTIME utc = Utc(time);
    SYSTEMTIME local{};
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        throw std::runtime_error("time conversion failed");
    }
    return FromSystemTime(local);
}

WIN32_FILE_ATTRIBUTE_DATA Facts(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        throw std::runtime_error("GetFileAttributesExW failed");
    }
    return data;
}

} // namespace

DateTime LastWriteTime(const std::filesystem::path& file) {
    return ToLocal(Facts(file).ftLastWriteTime);
}

std::optional<DateTime> CreationTime(const std::filesystem::path& file) {
    return ToLocal(Facts(file).ftCreationTime);
}

DateTime LastWriteTimeUtc(const std::filesystem::path& file) {
    return FromSystemTime(Utc(Facts(file).ftLastWriteTime));
}

bool IsReadOnly(const std::filesystem::path& file) {
    return (Facts(file).dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::optional<bool> IsHidden(const std::filesystem::path& file) {
    return (Facts(file).dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool UseBerlinTime() {
    TIME_ZONE_INFORMATION zone{};
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return false;
    // Bias is the number of minutes added to local time to reach UTC: -60 means UTC+1, and the
    // further -60 of DaylightBias makes UTC+2 in summer. The switch months must match too.
    return zone.Bias == -60 && zone.DaylightBias == -60 && zone.DaylightDate.wMonth == 3 &&
           zone.StandardDate.wMonth == 10;
}

} // namespace ziptest
