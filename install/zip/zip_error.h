#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// Every failure of the archive reader: callers can catch the whole area with one handler.
// The message is UTF-8; systemError() keeps the operating system's code where there is one.
class EZipError : public std::runtime_error {
public:
    explicit EZipError(const std::string& message, int systemError = 0)
        : std::runtime_error(message), systemError_(systemError) {}
    int systemError() const { return systemError_; }

private:
    int systemError_;
};

namespace zip {

// The texts the reader promises.
inline constexpr const char* kStreamRead = "Stream read error";
inline constexpr const char* kStreamWrite = "Stream write error";
inline constexpr const char* kReadingZip = "Error reading zip file";
inline constexpr const char* kCentralSignature = "Invalid Zip Central Header signature";
inline constexpr const char* kLocalSignature = "Invalid Zip Local Header signature";
inline constexpr const char* kItemNotFound = "Item not found";
inline constexpr const char* kInvalidCharacters = "Invalid characters in path";
inline constexpr const char* kZip64 = "ZIP64 archives are not supported";
inline constexpr const char* kOverlappingEntries =
    "Invalid zip file: entries overlap each other or the central directory";

EZipError CannotOpen(const std::filesystem::path& archive, int systemError);
EZipError CannotCreate(const std::filesystem::path& file, int systemError);
EZipError OutsideTarget(const std::string& entryName);
EZipError TrailingDotOrBlank(const std::string& entryName);
EZipError DeviceName(const std::string& entryName);
EZipError TooDeep(const std::string& entryName);
EZipError NamesTheTarget(const std::string& entryName);
EZipError LinkInTarget(const std::filesystem::path& place);
EZipError NotEnoughSpace(const std::filesystem::path& target, std::uint64_t needed, std::uint64_t available);
EZipError CrcMismatch(const std::filesystem::path& file);

} // namespace zip
