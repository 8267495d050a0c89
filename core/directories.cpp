/*
 * Tests for folders and creates missing ones, parents first. The creating function calls itself on
 * the parent path until it meets an existing folder or a path too short to climb, then makes one
 * level as each call returns.
 */
#include "core/directories.h"

#include "base/text.h"
#include "base/win32_owners.h"

#include <windows.h>

#include <utility>

namespace {

bool LinkTargetIsFolder(const std::wstring& path) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; with no reparse-point
    // flag, the opening follows the link to its target.
    const UniqueHandle target(CreateFileW(path.c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target.Valid()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(target.Get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

bool DirectoryExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkTargetIsFolder(path);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(std::wstring path) {
    return ForceDirectories(std::move(path), nullptr);
}

bool ForceDirectories(std::wstring path, SECURITY_ATTRIBUTES* security) {
    if (path.empty()) throw EInOutError("Unable to create directory");
    if (path.back() == L'\\') path.pop_back();
    // Short paths ("C:", "ab") and drive roots are taken as existing: there is nothing to climb.
    if (path.size() < 3 || DirectoryExists(path) || ExtractFilePath(path) == path) return true;
    // CreateDirectoryW makes only the last folder of a path, so the parent comes first, and a
    // failure there skips this creation.
    return ForceDirectories(ExtractFilePath(path), security) && CreateDirectoryW(path.c_str(), security);
}
