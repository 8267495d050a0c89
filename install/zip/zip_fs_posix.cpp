#include "install/zip/zip_fs.h"

#include "install/zip/zip_error.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace zip {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

class FileZipSource final : public ZipSource {
public:
    FileZipSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }

    void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        while (count > 0) {
            const ssize_t n = ::pread(fd_.get(), buffer, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw EZipError(kStreamRead, n < 0 ? errno : 0);
            buffer += n;
            offset += static_cast<std::uint64_t>(n);
            count -= static_cast<std::size_t>(n);
        }
    }

private:
    FileDescriptor fd_;
    std::uint64_t size_;
};

class SystemOutputFile final : public OutputFile {
public:
    // Takes `file` and `folder`, the system's own copy of the descriptor of the folder holding it, where a
    // file is removed by its folder and name.
    SystemOutputFile(int file, int folder, PathText name)
        : handle_(file), folder_(folder), name_(std::move(name)) {}
    ~SystemOutputFile() override;
    SystemOutputFile(const SystemOutputFile&) = delete;
    SystemOutputFile& operator=(const SystemOutputFile&) = delete;

    void Write(const std::uint8_t* data, std::size_t count) override;
    void SetTimesAndAttributes(const std::optional<DosDateTime>& localTime,
                               std::optional<std::uint8_t> dosAttributes) override;
    void Close() override;
    void Remove() override;

private:
    SystemHandle handle_;
    SystemHandle folder_;
    PathText name_;
};

} // namespace

std::unique_ptr<ZipSource> OpenArchive(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CannotOpen(path, errno);
    FileDescriptor owner(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw CannotOpen(path, errno);
    if (!S_ISREG(info.st_mode)) throw CannotOpen(path, EISDIR);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<FileZipSource>(owner.release(), static_cast<std::uint64_t>(info.st_size));
}

SystemOutputFile::~SystemOutputFile() {
    if (folder_ != kNoHandle) ::close(static_cast<int>(folder_));
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

void SystemOutputFile::Write(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(static_cast<int>(handle_), data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EZipError(kStreamWrite, n < 0 ? errno : 0);
        data += n;
        count -= static_cast<std::size_t>(n);
    }
}

void SystemOutputFile::SetTimesAndAttributes(const std::optional<DosDateTime>& localTime,
                                             std::optional<std::uint8_t> dosAttributes) {
    const int fd = static_cast<int>(handle_);
    if (localTime) {
        std::tm parts{};
        parts.tm_year = localTime->year - 1900;
        parts.tm_mon = localTime->month - 1;
        parts.tm_mday = localTime->day;
        parts.tm_hour = localTime->hour;
        parts.tm_min = localTime->minute;
        parts.tm_sec = localTime->second;
        parts.tm_isdst = -1; // the zone's rules for that date decide whether summer time applies
        const std::time_t seconds = std::mktime(&parts);
        if (seconds != static_cast<std::time_t>(-1)) {
            const timespec times[2] = {{seconds, 0}, {seconds, 0}};
            ::futimens(fd, times);
        }
    }
    constexpr std::uint8_t kReadOnly = 0x01; // hidden, system and archive have no POSIX counterpart
    if (!dosAttributes || (*dosAttributes & kReadOnly) == 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    ::fchmod(fd, info.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
}

void SystemOutputFile::Close() {
    if (folder_ != kNoHandle) ::close(static_cast<int>(std::exchange(folder_, kNoHandle)));
    if (handle_ == kNoHandle) return;
    const int error = CloseFileHandle(std::exchange(handle_, kNoHandle));
    if (error != 0) throw EZipError(kStreamWrite, error);
}

int CloseSystemFile(SystemHandle file) {
    // Linux releases the descriptor even when close fails, so it is never tried again; EINTR only says
    // a signal came.
    if (::close(static_cast<int>(file)) == 0 || errno == EINTR) return 0;
    return errno;
}

void SystemOutputFile::Remove() {
    if (handle_ != kNoHandle && folder_ != kNoHandle) ::unlinkat(static_cast<int>(folder_), name_.c_str(), 0);
    if (handle_ != kNoHandle) ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
    if (folder_ != kNoHandle) ::close(static_cast<int>(std::exchange(folder_, kNoHandle)));
}

SystemHandle SystemFileSystem::OpenTargetFolder(const std::filesystem::path& path) {
    if (heldTarget_ != kNoHandle) {
        const int own = ::fcntl(static_cast<int>(heldTarget_), F_DUPFD_CLOEXEC, 0);
        if (own < 0) throw CannotCreate(path, errno);
        return own;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw CannotCreate(path, errno);
    return fd;
}

namespace {

bool IsLink(SystemHandle folder, const PathText& name) {
    struct stat info {};
    return ::fstatat(static_cast<int>(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

} // namespace

OpenedFolder SystemFileSystem::OpenOrCreateFolder(SystemHandle parent, const PathText& name,
                                                  const std::filesystem::path& fullPath) {
    const int at = static_cast<int>(parent);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(at, name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && (::mkdirat(at, name.c_str(), 0777) == 0 || errno == EEXIST)) {
        fd = ::openat(at, name.c_str(), kFlags);
    }
    if (fd >= 0) return {fd, 0};
    const int error = errno;
    if (IsLink(parent, name)) throw LinkInTarget(fullPath);
    return {kNoHandle, error};
}

std::unique_ptr<OutputFile> SystemFileSystem::CreateFileIn(SystemHandle folder, const PathText& name,
                                                           const std::filesystem::path& fullPath,
                                                           const std::filesystem::path& shown) {
    // O_NONBLOCK: a FIFO put in a file's place fails at once instead of waiting for a reader for ever.
    const int fd = ::openat(static_cast<int>(folder), name.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (IsLink(folder, name)) throw LinkInTarget(fullPath);
        throw CannotCreate(shown, error);
    }
    FileDescriptor file(fd);
    const int folderCopy = ::fcntl(static_cast<int>(folder), F_DUPFD_CLOEXEC, 0);
    if (folderCopy < 0) throw CannotCreate(shown, errno);
    return std::make_unique<SystemOutputFile>(file.release(), folderCopy, name);
}

void SystemFileSystem::CloseFolder(SystemHandle folder) {
    if (folder != kNoHandle) ::close(static_cast<int>(folder));
}

std::optional<std::uint64_t> SystemFileSystem::FreeSpace(SystemHandle folder, const std::filesystem::path&) {
    struct statvfs volume {};
    if (::fstatvfs(static_cast<int>(folder), &volume) != 0) return std::nullopt;
    return std::uint64_t{volume.f_bavail} * volume.f_frsize;
}

std::optional<std::uint64_t> SystemFileSystem::FileSize(const std::filesystem::path& fullPath) {
    struct stat facts {};
    if (::lstat(fullPath.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(facts.st_size);
}

} // namespace zip
