#include "core/file/file_stream.h"

#include "base/folder_files.h"
#include "base/read_file_at.h"
#include "base/system_call_limits.h"
#include "base/system_error.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "base/write_file_at.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace {

EStreamError SystemFailure(const std::string& what, const std::filesystem::path& path) {
    return EStreamError(what + " \"" + Utf8(path) + "\". " +
                        SystemErrorText(static_cast<int>(GetLastError())));
}

} // namespace

TFileStream::TFileStream(const std::filesystem::path& path, FileOpenMode mode) : path_(path) {
    // A symbolic link or junction at the path would have the download written somewhere else. The
    // path is looked at first, for a clear refusal; the opened file decides, since the path may change
    // in between: opened with FILE_FLAG_OPEN_REPARSE_POINT, a link is itself what is opened (and
    // emptied), never the file it points to.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        RefuseLink(path, mode);
    const auto open = [&](DWORD disposition) {
        return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                        disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
    };
    UniqueHandle file;
    switch (mode) {
    case FileOpenMode::CreateNew:
        file = open(CREATE_NEW);
        break;
    case FileOpenMode::CreateOrEmpty:
        // A missing file is made with CREATE_NEW, and only one already there is opened with CREATE_ALWAYS:
        // under Wine, CREATE_ALWAYS empties even the file it has just made, and on Linux (ext4) a file
        // emptied that way has all its data written out to the disk when it is closed, deleted or not,
        // which held the window for a quarter of a second and more.
        file = open(CREATE_NEW);
        if (!file.Valid()) file = open(CREATE_ALWAYS);
        break;
    case FileOpenMode::AppendExisting:
        file = open(OPEN_EXISTING);
        break;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &information))
        RefuseOpening(path, mode, SystemErrorText(static_cast<int>(GetLastError())));
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) RefuseLink(path, mode);
    if (mode == FileOpenMode::AppendExisting) {
        // Writing goes on after what the file holds.
        LARGE_INTEGER end{};
        end.QuadPart =
            static_cast<LONGLONG>(std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow);
        if (!SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN))
            RefuseOpening(path, mode, SystemErrorText(static_cast<int>(GetLastError())));
        position_ = end.QuadPart;
    }
    file_ = SystemFile(file.Release());
}

void TFileStream::Write(const char* data, std::size_t count) {
    if (pointerMoved_) {
        LARGE_INTEGER back{};
        back.QuadPart = position_;
        if (!SetFilePointerEx(file_.Get(), back, nullptr, FILE_BEGIN))
            throw SystemFailure("Cannot write to", path_);
        pointerMoved_ = false;
    }
    while (count > 0) {
        const DWORD portion = static_cast<DWORD>(std::min(count, kMaxSystemCallBytes));
        DWORD written = 0;
        if (!WriteFile(file_.Get(), data, portion, &written, nullptr))
            throw SystemFailure("Cannot write to", path_);
        data += written;
        count -= written;
        position_ += written;
    }
}

void TFileStream::WriteAt(std::int64_t offset, const char* data, std::size_t count) {
    // The offset travels with the request; the pointer it moves is put back before the next Write, not
    // after each of these, which come many in a row.
    pointerMoved_ = true;
    while (count > 0) {
        const auto portion = static_cast<unsigned long>(std::min(count, kMaxSystemCallBytes));
        unsigned long written = 0;
        if (!WriteFileAt(file_.Get(), static_cast<std::uint64_t>(offset), data, portion, written) ||
            written == 0)
            throw SystemFailure("Cannot write to", path_);
        data += written;
        count -= written;
        offset += written;
    }
}

std::int64_t TFileStream::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.Get(), &size)) throw SystemFailure("Cannot read the size of", path_);
    return size.QuadPart;
}

void TFileStream::SetSize(std::int64_t size) {
    LARGE_INTEGER target{};
    target.QuadPart = size;
    if (!SetFilePointerEx(file_.Get(), target, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.Get()))
        throw SystemFailure("Cannot set the size of", path_);
    // Writing goes on where it was, unless the file is now shorter than that.
    if (position_ > size) position_ = size;
    LARGE_INTEGER back{};
    back.QuadPart = position_;
    SetFilePointerEx(file_.Get(), back, nullptr, FILE_BEGIN);
}

std::optional<std::int64_t> TFileStream::FreeSpace() const {
    const std::wstring folder = ExtractFilePath(path_.native());
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::int64_t>(std::min<ULONGLONG>(available.QuadPart, INT64_MAX));
}

void TFileStream::ReadAt(std::int64_t offset, void* data, std::size_t count) const {
    auto* bytes = static_cast<char*>(data);
    while (count > 0) {
        // A positioned read: the offset travels with the request, so no file pointer is shared with the
        // writes (on a synchronous handle the read moves the pointer, which is put back below).
        const auto portion = static_cast<unsigned long>(std::min(count, kMaxSystemCallBytes));
        unsigned long read = 0;
        if (!ReadFileAt(file_.Get(), static_cast<std::uint64_t>(offset), bytes, portion, read))
            throw SystemFailure("Cannot read", path_);
        if (read == 0) throw EStreamError("Cannot read \"" + Utf8(path_) + "\". The file ends too early.");
        bytes += read;
        count -= read;
        offset += read;
    }
    LARGE_INTEGER back{};
    back.QuadPart = position_;
    SetFilePointerEx(file_.Get(), back, nullptr, FILE_BEGIN);
}

void TFileStream::Delete() {
    // Through the handle: whatever the path names by now, it is this file that goes.
    if (!DeleteByHandle(UniqueHandle(file_.Release()))) throw SystemFailure("Cannot delete", path_);
}
