/*
 * Opens, checks and deletes files through handles rather than paths. OpenIn looks a name up
 * relative to an open folder handle, such as one from OpenFolderForWork, and returns the native
 * status, which IsMissing and ErrorCodeOf interpret. IsLinkInPlace then compares where that handle
 * really leads with where the name should be. DeleteByHandle takes over the handle, so the caller
 * has none left afterwards, whatever the result.
 */
#include "base/folder_files.h"

#include <utility>

namespace {

// The handle's path as the system resolves it; empty when it cannot tell.
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // When the buffer is too small the call returns the size it needs, so the loop asks again;
        // the path may have grown in between, hence no fixed number of tries.
        path.resize(length + 1);
    }
}

} // namespace

bool IsMissing(NTSTATUS status) {
    return status == kStatusNameNotFound || status == kStatusPathNotFound;
}

int ErrorCodeOf(NTSTATUS status) {
    return static_cast<int>(RtlNtStatusToDosError(status));
}

OpenedIn OpenIn(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                ULONG options, const OpenInExtras& extras) {
    // The native string counts bytes in 16 bits: 32767 characters make 65534 bytes, which still
    // fit, while a longer name would wrap to a wrong length.
    if (name.size() > UNICODE_STRING_MAX_CHARS) return {kStatusNameInvalid, {}};
    UNICODE_STRING text{};
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES object{};
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, extras.createWith);
    IO_STATUS_BLOCK status{};
    HANDLE opened = nullptr;
    const NTSTATUS result = NtCreateFile(
        &opened, access | SYNCHRONIZE, &object, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
        options | (extras.followLink ? 0 : FILE_OPEN_REPARSE_POINT) | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
        0);
    return {result, UniqueHandle(NT_SUCCESS(result) ? opened : nullptr)};
}

UniqueHandle OpenFolderForWork(const std::wstring& path) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    return UniqueHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool IsReparsePoint(DWORD attributes) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a failed query would
    // pass for a reparse point.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsLinkInPlace(HANDLE folder, HANDLE opened, const std::wstring& name, const std::wstring& fullPath) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened, &info) || IsReparsePoint(info.dwFileAttributes)) return true;
    if (IsReparsePoint(GetFileAttributesW(fullPath.c_str()))) return true;
    const std::wstring folderPath = FinalPath(folder);
    const std::wstring path = FinalPath(opened);
    if (folderPath.empty() || path.empty()) return true;
    // Both paths come from FinalPath and so have the same form. A folder ending in "\", such as a
    // drive root, gets no second one, which would make the comparison fail for a plain file.
    const std::wstring expected = folderPath + (folderPath.back() == L'\\' ? L"" : L"\\") + name;
    return CompareStringOrdinal(path.c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL;
}

bool DeleteByHandle(UniqueHandle opened) {
    DWORD error = 0;
    {
        DeletionMark mark(std::move(opened));
        if (mark.Marked()) {
            mark.Commit();
            return true;
        }
        error = mark.Error();
    }
    // After the handle is closed, whose close could have set it anew.
    SetLastError(error);
    return false;
}
