#include "install/zip/zip_fs.h"

#include "base/folder_files.h"
#include "base/read_file_at.h"
#include "base/system_call_limits.h"
#include "base/win32_owners.h"
#include "install/zip/zip_error.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace zip {

namespace {

class FileZipSource final : public ZipSource {
public:
    FileZipSource(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::uint64_t Size() const override { return size_; }

    void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        while (count > 0) {
            const auto chunk = static_cast<unsigned long>(std::min(count, kMaxSystemCallBytes));
            unsigned long read = 0;
            if (!ReadFileAt(handle_.Get(), offset, buffer, chunk, read) || read == 0) {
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

class SystemOutputFile final : public OutputFile {
public:
    // Takes `file`; Windows removes a file through its own handle.
    explicit SystemOutputFile(HANDLE file) : handle_(reinterpret_cast<SystemHandle>(file)) {}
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
};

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

SystemOutputFile::~SystemOutputFile() {
    if (handle_ != kNoHandle) ::CloseHandle(AsHandle(handle_));
}

void SystemOutputFile::Write(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const auto chunk = static_cast<DWORD>(std::min(count, kMaxSystemCallBytes));
        DWORD written = 0;
        if (!::WriteFile(AsHandle(handle_), data, chunk, &written, nullptr) || written == 0) {
            throw EZipError(kStreamWrite, static_cast<int>(::GetLastError()));
        }
        data += written;
        count -= written;
    }
}

namespace {

// The UTC file time of an MS-DOS local time, by the zone's rules on that date: LocalFileTimeToFileTime
// would apply today's offset, an hour off for a summer time extracted in winter and the reverse.
std::optional<LARGE_INTEGER> FileTimeOf(const DosDateTime& localTime) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(localTime.year);
    local.wMonth = static_cast<WORD>(localTime.month);
    local.wDay = static_cast<WORD>(localTime.day);
    local.wHour = static_cast<WORD>(localTime.hour);
    local.wMinute = static_cast<WORD>(localTime.minute);
    local.wSecond = static_cast<WORD>(localTime.second);
    SYSTEMTIME utcTime{};
    FILETIME utc{};
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utcTime) ||
        !::SystemTimeToFileTime(&utcTime, &utc)) {
        return std::nullopt;
    }
    LARGE_INTEGER value{};
    value.LowPart = utc.dwLowDateTime;
    value.HighPart = static_cast<LONG>(utc.dwHighDateTime);
    return value;
}

} // namespace

void SystemOutputFile::SetTimesAndAttributes(const std::optional<DosDateTime>& localTime,
                                             std::optional<std::uint8_t> dosAttributes) {
    FILE_BASIC_INFO info{}; // times and attributes of 0 are left as they are
    if (const auto time = localTime ? FileTimeOf(*localTime) : std::nullopt) {
        info.CreationTime = *time;
        info.LastWriteTime = *time;
    }
    if (dosAttributes) {
        info.FileAttributes = *dosAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if (info.CreationTime.QuadPart == 0 && info.FileAttributes == 0) return;
    ::SetFileInformationByHandle(AsHandle(handle_), FileBasicInfo, &info, sizeof info);
}

void SystemOutputFile::Close() {
    if (handle_ == kNoHandle) return;
    const int error = CloseFileHandle(std::exchange(handle_, kNoHandle));
    if (error != 0) throw EZipError(kStreamWrite, error);
}

int CloseSystemFile(SystemHandle file) {
    return ::CloseHandle(AsHandle(file)) ? 0 : static_cast<int>(::GetLastError());
}

void SystemOutputFile::Remove() {
    if (handle_ == kNoHandle) return;
    // By the handle: the file opened, whatever its name leads to now.
    DeleteByHandle(UniqueHandle(AsHandle(std::exchange(handle_, kNoHandle))));
}

namespace {

// Creates `name` in `folder`, or opens it with `existing` when it is there, refusing a link in its place.
// A name created new was nothing before, so only a name that is already there is looked at: Windows
// opens a reparse point itself under FILE_OPEN_REPARSE_POINT, so the handle shows it. Wine follows links
// whatever the flags: it shows them only to a query by path, and a link to nothing not even there, but
// creating a new file fails on it as on any name that exists.
OpenedIn CreateOrOpenIn(HANDLE folder, const PathText& name, const std::filesystem::path& fullPath,
                        ACCESS_MASK access, ULONG share, ULONG existing, ULONG options) {
    OpenedIn opened = OpenIn(folder, name, access, share, FILE_CREATE, options);
    if (NT_SUCCESS(opened.status)) return opened;
    if (IsReparsePoint(::GetFileAttributesW(fullPath.c_str()))) throw LinkInTarget(fullPath);
    if (opened.status == kStatusNameCollision) {
        const bool unseen = ::GetFileAttributesW(fullPath.c_str()) == INVALID_FILE_ATTRIBUTES &&
                            ::GetLastError() == ERROR_FILE_NOT_FOUND;
        if (unseen) throw LinkInTarget(fullPath);
        opened = OpenIn(folder, name, access, share, existing, options);
    }
    if (!NT_SUCCESS(opened.status)) return opened;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(opened.handle.Get(), &info) && IsReparsePoint(info.dwFileAttributes)) {
        throw LinkInTarget(fullPath);
    }
    return opened;
}

} // namespace

SystemHandle SystemFileSystem::OpenTargetFolder(const std::filesystem::path& path) {
    if (heldTarget_ != kNoHandle) {
        HANDLE own = nullptr;
        if (!::DuplicateHandle(::GetCurrentProcess(), AsHandle(heldTarget_), ::GetCurrentProcess(), &own, 0,
                               FALSE, DUPLICATE_SAME_ACCESS))
            throw CannotCreate(path, static_cast<int>(::GetLastError()));
        return reinterpret_cast<SystemHandle>(own);
    }
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    const HANDLE folder = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) throw CannotCreate(path, static_cast<int>(::GetLastError()));
    return reinterpret_cast<SystemHandle>(folder);
}

OpenedFolder SystemFileSystem::OpenOrCreateFolder(SystemHandle parent, const PathText& name,
                                                  const std::filesystem::path& fullPath) {
    OpenedIn folder = CreateOrOpenIn(AsHandle(parent), name, fullPath, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                     FILE_DIRECTORY_FILE);
    if (!NT_SUCCESS(folder.status)) return {kNoHandle, ErrorCodeOf(folder.status)};
    return {reinterpret_cast<SystemHandle>(folder.handle.Release()), 0};
}

std::unique_ptr<OutputFile> SystemFileSystem::CreateFileIn(SystemHandle folder, const PathText& name,
                                                           const std::filesystem::path& fullPath,
                                                           const std::filesystem::path& shown) {
    // DELETE, so that a file found corrupted can be removed by its handle.
    OpenedIn file = CreateOrOpenIn(AsHandle(folder), name, fullPath, GENERIC_WRITE | DELETE, 0,
                                   FILE_OVERWRITE, FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(file.status)) throw CannotCreate(shown, ErrorCodeOf(file.status));
    return std::make_unique<SystemOutputFile>(file.handle.Release());
}

void SystemFileSystem::CloseFolder(SystemHandle folder) {
    if (folder != kNoHandle) ::CloseHandle(AsHandle(folder));
}

std::optional<std::uint64_t> SystemFileSystem::FreeSpace(SystemHandle, const std::filesystem::path& path) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

std::optional<std::uint64_t> SystemFileSystem::FileSize(const std::filesystem::path& fullPath) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(fullPath.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

} // namespace zip
