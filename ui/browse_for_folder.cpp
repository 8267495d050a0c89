#include "ui/browse_for_folder.h"

#include "base/win32_owners.h"

#include <shlobj.h>

#include <array>
#include <cwchar>

bool BrowseForFolder(HWND owner, std::wstring& folder, const std::wstring& title) {
    // The system's path limit plus one; the same buffer receives the display name and then the path.
    std::array<wchar_t, MAX_PATH + 1> buffer{};
    BROWSEINFOW request{};
    request.hwndOwner = owner;
    request.pszDisplayName = buffer.data();
    request.lpszTitle = title.c_str();
    request.ulFlags = BIF_NEWDIALOGSTYLE;
    const ShellItemList chosen(SHBrowseForFolderW(&request));
    if (!chosen) return false;
    if (!SHGetPathFromIDListW(chosen.get(), buffer.data())) return false;
    folder.assign(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
    return true;
}
