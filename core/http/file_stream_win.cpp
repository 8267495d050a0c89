#include "core/http/file_stream.h"

#include <windows.h>

namespace {

// Paths in messages as UTF-8, whatever characters the folder name holds.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Reason(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length ? std::string(text, length) : "System error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

HANDLE Handle(void* handle) {
    return static_cast<HANDLE>(handle);
}

} // namespace

TFileStream::TFileStream(const std::filesystem::path& path) : path_(path) {
    handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle(handle_) == INVALID_HANDLE_VALUE)
        throw EFCreateError("Cannot create file \"" + Utf8(path) + "\". " + Reason(GetLastError()));
}

TFileStream::~TFileStream() {
    CloseHandle(Handle(handle_));
}

void TFileStream::Write(const char* data, std::size_t count) {
    while (count > 0) {
        const DWORD portion = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(Handle(handle_), data, portion, &written, nullptr))
            throw EStreamError("Cannot write to \"" + Utf8(path_) + "\". " + Reason(GetLastError()));
        data += written;
        count -= written;
        position_ += written;
    }
}

std::int64_t TFileStream::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Handle(handle_), &size))
        throw EStreamError("Cannot read the size of \"" + Utf8(path_) + "\". " + Reason(GetLastError()));
    return size.QuadPart;
}

void TFileStream::SetSize(std::int64_t size) {
    LARGE_INTEGER target{};
    target.QuadPart = size;
    if (!SetFilePointerEx(Handle(handle_), target, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(handle_)))
        throw EStreamError("Cannot set the size of \"" + Utf8(path_) + "\". " + Reason(GetLastError()));
    // Writing goes on where it was, unless the file is now shorter than that.
    if (position_ > size) position_ = size;
    LARGE_INTEGER back{};
    back.QuadPart = position_;
    SetFilePointerEx(Handle(handle_), back, nullptr, FILE_BEGIN);
}
