/*
 * Builds a path from the system's temporary folder, clears and creates it, and deletes it with the
 * object.
 */
#include "tests/support/temporary_folder.h"

#include <atomic>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

} // namespace

TemporaryFolder::TemporaryFolder(const std::filesystem::path& name) {
    static std::atomic<unsigned> made{0};
    path_ = std::filesystem::temp_directory_path() / name;
    // The atomic counter gives objects made on several threads different numbers: "x" in process
    // 42 becomes x-42-0, then x-42-1.
    for (const std::string& part : {std::to_string(ProcessId()), std::to_string(made++)}) {
        path_ += "-";
        path_ += part;
    }
    RemoveTree(path_);
    std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    RemoveTree(path_);
}

} // namespace testsupport
