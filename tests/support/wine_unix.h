// Windows tests only: reaching the Unix side of Wine, for what Windows programs cannot do there (make or
// remove a symbolic link, replace an open file).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// Wine's own export: the Unix path of a Windows path. Empty on Windows itself.
std::optional<std::string> UnixPath(const std::filesystem::path& path);

// A Unix path as the wide text of a command line.
std::wstring WidePath(const std::string& unixPath);

// Starts a Unix program by its command line (Wine starts one as readily as a Windows program) without
// waiting: Wine hands back no handle to wait on, so the caller waits for what the program does
// (AwaitExistence). False when it could not be started.
bool RunUnix(std::wstring command);

// Waits, up to half a minute, until `path` exists (or no longer does); false when it never came to be so.
bool AwaitExistence(const std::filesystem::path& path, bool existing);

} // namespace testsupport
