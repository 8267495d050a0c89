#include "base/folder_files.h"

namespace {

bool HasReparseAttribute(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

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
        path.resize(length + 1);
    }
}

} // namespace

bool IsLinkInPlace(HANDLE folder, HANDLE opened, const std::wstring& name, const std::wstring& fullPath) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened, &info) || HasReparseAttribute(info.dwFileAttributes)) return true;
    if (HasReparseAttribute(GetFileAttributesW(fullPath.c_str()))) return true;
    const std::wstring folderPath = FinalPath(folder);
    const std::wstring path = FinalPath(opened);
    if (folderPath.empty() || path.empty()) return true;
    const std::wstring expected = folderPath + (folderPath.back() == L'\\' ? L"" : L"\\") + name;
    return CompareStringOrdinal(path.c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL;
}
