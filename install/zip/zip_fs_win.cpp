#include "install/zip/zip_fs.h"

#include "base/win32_owners.h"
#include "install/zip/zip_error.h"

#include <windows.h>

#include <utility>

namespace zip {

namespace {

const std::intptr_t kClosed = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

class FileZipSource final : public ZipSource {
public:
    FileZipSource(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::uint64_t Size() const override { return size_; }

    void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        while (count > 0) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
            DWORD read = 0;
            if (!::ReadFile(handle_.Get(), buffer, chunk, &read, &at) || read == 0) {
                throw EZipError(kStreamRead, static_cast<int>(::GetLastError()));
            }
            buffer += read;
            offset += read;
            count -= read;
        }
    }

private:
    UniqueHandle handle_;
    std::uint64_t size_;
};

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

std::unique_ptr<ZipSource> OpenArchive(const std::filesystem::path& path) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr));
    if (!file.Valid()) throw CannotOpen(path, static_cast<int>(::GetLastError()));
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) {
        throw CannotOpen(path, static_cast<int>(::GetLastError()));
    }
    return std::make_unique<FileZipSource>(file.Release(), static_cast<std::uint64_t>(size.QuadPart));
}

OutputFile::OutputFile(const std::filesystem::path& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw CannotCreate(path, static_cast<int>(::GetLastError()));
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

OutputFile::~OutputFile() {
    Close();
}

void OutputFile::Write(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!::WriteFile(AsHandle(handle_), data, chunk, &written, nullptr) || written == 0) {
            throw EZipError(kStreamWrite, static_cast<int>(::GetLastError()));
        }
        data += written;
        count -= written;
    }
}

void OutputFile::SetTimes(const DosDateTime& localTime) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(localTime.year);
    local.wMonth = static_cast<WORD>(localTime.month);
    local.wDay = static_cast<WORD>(localTime.day);
    local.wHour = static_cast<WORD>(localTime.hour);
    local.wMinute = static_cast<WORD>(localTime.minute);
    local.wSecond = static_cast<WORD>(localTime.second);
    FILETIME localFileTime{};
    FILETIME utc{};
    if (!::SystemTimeToFileTime(&local, &localFileTime) || !::LocalFileTimeToFileTime(&localFileTime, &utc)) {
        return;
    }
    ::SetFileTime(AsHandle(handle_), &utc, nullptr, &utc);
}

void OutputFile::Close() {
    if (handle_ == kClosed) return;
    ::CloseHandle(AsHandle(handle_));
    handle_ = kClosed;
}

void CreateFolders(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

void SetDosAttributes(const std::filesystem::path& file, std::uint8_t attributes) {
    const DWORD kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE);
    ::SetFileAttributesW(file.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
}

void RemoveFile(const std::filesystem::path& file) {
    ::DeleteFileW(file.c_str());
}

} // namespace zip
