/*
 * Keeps a log file on disk through POSIX calls. Create stores the new descriptor in handle_,
 * Append writes through it and the destructor closes it, with -1 standing for no file. Append
 * therefore needs a Create that returned Made.
 */
#include "core/log/log_file.h"

#include "core/log/run_log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runlog {

LogFile::~LogFile() {
    if (handle_ != -1) close(static_cast<int>(handle_));
}

Created LogFile::Create(const std::filesystem::path& path) {
    // O_EXCL fails on any name that exists, a symbolic link's included.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) return errno == EEXIST ? Created::Exists : Created::Failed;
    handle_ = file;
    return Created::Made;
}

bool LogFile::Append(std::string_view bytes) {
    // write may take only part: if 4 of 10 bytes go, the next round sends the other 6. A signal's
    // interruption is retried.
    while (!bytes.empty()) {
        const ssize_t written = write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool PrepareFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto plain = [&](const std::filesystem::path& path) {
        const auto status = std::filesystem::symlink_status(path, error);
        return !error && status.type() == std::filesystem::file_type::directory;
    };
    // The error from creating is not read; what stands on disk decides, and the immediate parent
    // must be a real directory too.
    return plain(folder) && plain(folder.parent_path());
}

} // namespace runlog

std::filesystem::path DefaultLogFolder() {
    return {};
}
