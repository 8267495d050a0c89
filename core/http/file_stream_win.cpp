#include "core/http/file_stream.h"

#include "base/system_error.h"
#include "base/text.h"

#include <windows.h>

namespace {

HANDLE Handle(void* handle) {
    return static_cast<HANDLE>(handle);
}

} // namespace

TFileStream::TFileStream(const std::filesystem::path& path) : path_(path) {
    handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle(handle_) == INVALID_HANDLE_VALUE)
        throw EFCreateError("Cannot create file \"" + Utf8(path) + "\". " +
                            SystemErrorText(static_cast<int>(GetLastError())));
}

TFileStream::~TFileStream() {
    CloseHandle(Handle(handle_));
}

void TFileStream::Write(const char* data, std::size_t count) {
    while (count > 0) {
        const DWORD portion = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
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
