#include "core/http/file_stream.h"

#include "base/system_error.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "core/http/limits.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace {

HANDLE Handle(void* handle) {
    return static_cast<HANDLE>(handle);
}

} // namespace

TFileStream::TFileStream(const std::filesystem::path& path) : path_(path) {
    // A symbolic link or junction at the path would have the download written somewhere else. The
    // path is looked at first, for a clear refusal; the opened file decides, since the path may change
    // in between: opened with FILE_FLAG_OPEN_REPARSE_POINT, a link is itself what is opened (and
    // emptied), never the file it points to.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw EPathIsLink(path);
    // A missing file is made with CREATE_NEW, and only one already there is opened with CREATE_ALWAYS:
    // under Wine, CREATE_ALWAYS empties even the file it has just made, and on Linux (ext4) a file
    // emptied that way has all its data written out to the disk when it is last closed, which held the
    // window for a quarter of a second at the end of every download.
    const auto open = [&](DWORD disposition) {
        return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    };
    UniqueHandle file = open(CREATE_NEW);
    if (!file.Valid()) file = open(CREATE_ALWAYS);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &information))
        throw EFCreateError("Cannot create file \"" + Utf8(path) + "\". " +
                            SystemErrorText(static_cast<int>(GetLastError())));
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) throw EPathIsLink(path);
    handle_ = file.Release();
}

TFileStream::~TFileStream() {
    CloseHandle(Handle(handle_));
}

void TFileStream::Write(const char* data, std::size_t count) {
    while (count > 0) {
        const DWORD portion = static_cast<DWORD>(std::min(count, http::kMaxSystemCallBytes));
        DWORD written = 0;
        if (!WriteFile(Handle(handle_), data, portion, &written, nullptr))
            throw EStreamError("Cannot write to \"" + Utf8(path_) + "\". " +
                               SystemErrorText(static_cast<int>(GetLastError())));
        data += written;
        count -= written;
        position_ += written;
    }
}

std::int64_t TFileStream::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Handle(handle_), &size))
        throw EStreamError("Cannot read the size of \"" + Utf8(path_) + "\". " +
                           SystemErrorText(static_cast<int>(GetLastError())));
    return size.QuadPart;
}

void TFileStream::SetSize(std::int64_t size) {
    LARGE_INTEGER target{};
    target.QuadPart = size;
    if (!SetFilePointerEx(Handle(handle_), target, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(handle_)))
        throw EStreamError("Cannot set the size of \"" + Utf8(path_) + "\". " +
                           SystemErrorText(static_cast<int>(GetLastError())));
    // Writing goes on where it was, unless the file is now shorter than that.
    if (position_ > size) position_ = size;
    LARGE_INTEGER back{};
    back.QuadPart = position_;
    SetFilePointerEx(Handle(handle_), back, nullptr, FILE_BEGIN);
}

std::optional<std::int64_t> TFileStream::FreeSpace() const {
    const std::wstring folder = ExtractFilePath(path_.native());
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::int64_t>(std::min<ULONGLONG>(available.QuadPart, INT64_MAX));
}
