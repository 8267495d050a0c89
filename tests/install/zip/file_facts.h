#pragma once

#include <filesystem>
#include <optional>

// What the system records about an extracted file, read the system's own way.
namespace ziptest {

struct DateTime {
    int year, month, day, hour, minute, second;
    bool operator==(const DateTime&) const = default;
};

// In local time by the zone's rules on the file's date.
DateTime LastWriteTime(const std::filesystem::path& file);
// Empty where the system keeps no settable creation time.
std::optional<DateTime> CreationTime(const std::filesystem::path& file);
// As the system stores it, with no zone in between.
DateTime LastWriteTimeUtc(const std::filesystem::path& file);
bool IsReadOnly(const std::filesystem::path& file);
// Empty where the system has no such attribute.
std::optional<bool> IsHidden(const std::filesystem::path& file);

// Makes local time Central European, with summer time from March to October, where the test can; false
// where the zone is the environment's and another one (Windows reads it once, from TZ under Wine).
bool UseBerlinTime();

} // namespace ziptest
