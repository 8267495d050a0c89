// The system half of the run's log (run_log.h): its folder made, its file made new and written at its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace runlog {

enum class Created { Made, Exists, Failed };

// One log file, open for writing at its end from its creation to its destruction. Others may read it
// meanwhile, and delete it (a later run removing old logs).
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Makes the file at `path`, which must not exist: never opens or empties a file, or what a link in its
    // place would name.
    Created Create(const std::filesystem::path& path);
    // True when every byte went.
    bool Append(std::string_view bytes);

private:
    std::intptr_t handle_ = -1;
};

// Makes the folder and its missing parents; false when that fails, or when the folder is a link or
// junction, since what it names may lie anywhere (old logs are deleted there).
bool PrepareFolder(const std::filesystem::path& folder);

} // namespace runlog
