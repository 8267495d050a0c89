#include "install/registration/uninstaller_folder.h"

#include "install/registration/desktop_user.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <system_error>

namespace {

constexpr wchar_t kBelowProgramData[] = L"\\Valdera QX\\Desinstalar";
// Full control for SYSTEM and Administrators, reading and running for Users; "P" keeps ProgramData's grants
// out (Users may create files and folders there, and change what they create).
constexpr wchar_t kProtectedAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

std::wstring ProgramDataPath() {
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}

} // namespace

std::wstring ProtectedUninstallerFolderPath() {
    const std::wstring programData = ProgramDataPath();
    return programData.empty() ? programData : programData + kBelowProgramData;
}

FolderChain HoldProtectedUninstallerFolder() {
    const std::wstring programData = ProgramDataPath();
    if (programData.empty()) throw std::system_error(ERROR_PATH_NOT_FOUND, std::system_category());
    // The levels of ProgramData's own path below the root, all containers ("C:\ProgramData": one).
    const auto containers = static_cast<std::size_t>(
        std::count(programData.begin() + std::min<std::size_t>(3, programData.size()), programData.end(),
                   L'\\') +
        1);
    return FolderChain::Hold(programData + kBelowProgramData,
                             FolderRules{{ProcessUserSid()}, kProtectedAccess, containers});
}
