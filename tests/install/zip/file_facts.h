#pragma once

#include <filesystem>
#include <optional>

// What the system records about an extracted file, read the system's own way.
namespace ziptest {

struct LocalTime {
    int year, month, day, hour, minute, second;
    bool operator==(const LocalTime&) const = default;
};

LocalTime LastWriteTime(const std::filesystem::path& file);
// Empty where the system keeps no settable creation time.
std::optional<LocalTime> CreationTime(const std::filesystem::path& file);
bool IsReadOnly(const std::filesystem::path& file);
// Empty where the system has no such attribute.
std::optional<bool> IsHidden(const std::filesystem::path& file);

} // namespace ziptest
