#include "core/file/file_stream.h"

#include "base/system_error.h"
#include "base/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

TFileStream::TFileStream(const std::filesystem::path& path, FileOpenMode mode) : path_(path) {
    // A symbolic link at the path would have the download written somewhere else: O_NOFOLLOW refuses
    // it before anything is created or emptied (and O_EXCL refuses any link, wherever it points).
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    switch (mode) {
    case FileOpenMode::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case FileOpenMode::CreateOrEmpty:
        flags |= O_CREAT | O_TRUNC;
        break;
    case FileOpenMode::AppendExisting:
        break;
    }
    file_ = SystemFile(::open(path.c_str(), flags, 0644));
    if (!file_.Valid()) {
        const int error = errno;
        struct stat st {};
        if ((error == ELOOP || error == EEXIST) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            RefuseLink(path, mode);
        RefuseOpening(path, mode, SystemErrorText(error));
    }
    if (mode == FileOpenMode::AppendExisting) {
        // Writing goes on after what the file holds.
        const off_t end = ::lseek(file_.Get(), 0, SEEK_END);
        if (end < 0) {
            RefuseOpening(path, mode, SystemErrorText(errno));
        }
        position_ = end;
    }
}

namespace {

// Writes all of data at offset, which moves past each part written (a signal may cut a write short). The
// stream never writes at the descriptor's own offset, so a write at an offset of the download's further
// connections leaves nothing to put back before the next write at the stream's position.
void WriteAll(const SystemFile& file, const std::filesystem::path& path, std::int64_t& offset,
              const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::pwrite(file.Get(), data, count, offset);
        if (written < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            throw EStreamError("Cannot write to \"" + Utf8(path) + "\". " + SystemErrorText(error));
        }
        data += written;
        count -= static_cast<std::size_t>(written);
        offset += written;
    }
}

} // namespace

void TFileStream::Write(const char* data, std::size_t count) {
    WriteAll(file_, path_, position_, data, count);
}

void TFileStream::WriteAt(std::int64_t offset, const char* data, std::size_t count) {
    WriteAll(file_, path_, offset, data, count);
}

std::int64_t TFileStream::Size() const {
    struct stat st {};
    if (::fstat(file_.Get(), &st) != 0) {
        const int error = errno;
        throw EStreamError("Cannot read the size of \"" + Utf8(path_) + "\". " + SystemErrorText(error));
    }
    return st.st_size;
}

void TFileStream::SetSize(std::int64_t size) {
    if (::ftruncate(file_.Get(), size) != 0) {
        const int error = errno;
        throw EStreamError("Cannot set the size of \"" + Utf8(path_) + "\". " + SystemErrorText(error));
    }
    if (position_ > size) position_ = size;
}

std::optional<std::int64_t> TFileStream::FreeSpace() const {
    struct statvfs volume {};
    if (::fstatvfs(file_.Get(), &volume) != 0) return std::nullopt;
    return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

void TFileStream::ReadAt(std::int64_t offset, void* data, std::size_t count) const {
    auto* bytes = static_cast<char*>(data);
    while (count > 0) {
        const ssize_t read = ::pread(file_.Get(), bytes, count, offset);
        if (read < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            throw EStreamError("Cannot read \"" + Utf8(path_) + "\". " + SystemErrorText(error));
        }
        if (read == 0) throw EStreamError("Cannot read \"" + Utf8(path_) + "\". The file ends too early.");
        bytes += read;
        count -= static_cast<std::size_t>(read);
        offset += read;
    }
}

void TFileStream::Delete() {
    // POSIX removes names, not files: the name goes only while it still leads to this file, so that a
    // file put in its place is left alone.
    struct stat opened {};
    struct stat named {};
    if (::fstat(file_.Get(), &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && ::unlink(path_.c_str()) != 0) {
        const int error = errno;
        throw EStreamError("Cannot delete \"" + Utf8(path_) + "\". " + SystemErrorText(error));
    }
    file_.Close();
}
